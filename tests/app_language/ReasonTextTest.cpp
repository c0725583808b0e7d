// Every reason a job or the list can give reads in both languages: an id added without its
// texts would show its detail alone, or nothing.
#include <gtest/gtest.h>

#include <string>

#include "UPub_Declare.h"
#include "UPub_Reasons.h"

namespace {

using infobatch::TReasonId;

TEST(ReasonText, EveryReasonHasItsOwnTextInBothLanguages) {
    for (int id = static_cast<int>(TReasonId::NoFileName);
         id <= static_cast<int>(TReasonId::XmpNotScrubbed); ++id) {
        const auto why = static_cast<TReasonId>(id);
        const std::string english = infobatch::ReasonText(infobatch::LanguageEnglish, why, "x");
        const std::string chinese = infobatch::ReasonText(infobatch::LanguageChinese, why, "x");
        EXPECT_NE(english, "x") << id;
        EXPECT_NE(chinese, "x") << id;
        EXPECT_NE(english, chinese) << id;
    }
}

}  // namespace
