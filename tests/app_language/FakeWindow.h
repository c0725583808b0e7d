#pragma once

// A window whose texts live in a map, described to ApplyLanguage the way a real window
// describes its components.

#include <map>
#include <string>
#include <vector>

#include "UPub_SetActiveLanguage.h"

namespace infobatch::testing {

struct TFakeComponent {
    std::string Name;
    TComponentKind Kind;
    bool ShowHint = false;
    int Columns = 0;
};

class TFakeWindow {
public:
    TFakeWindow(std::string name, std::vector<TFakeComponent> components)
        : name_(std::move(name)), components_(std::move(components)) {
        Texts["Caption"] = "old Caption";
        for (const TFakeComponent& c : components_) {
            Texts[c.Name + ".Caption"] = "old " + c.Name + ".Caption";
            Texts[c.Name + ".Hint"] = "old " + c.Name + ".Hint";
            // Columns are numbered from 1. They all share the one seed text "old column", so an
            // untouched column is recognised by that text alone.
            for (int i = 1; i <= c.Columns; ++i) {
                Texts[c.Name + ".Columns" + std::to_string(i)] = "old column";
            }
        }
    }

    TWindowTexts Describe() {
        TWindowTexts window;
        window.Name = name_;
        window.SetCaption = Setter("Caption");
        for (const TFakeComponent& c : components_) {
            TComponentTexts texts;
            texts.Name = c.Name;
            texts.Kind = c.Kind;
            texts.ShowHint = c.ShowHint;
            texts.SetCaption = Setter(c.Name + ".Caption");
            texts.SetHint = Setter(c.Name + ".Hint");
            for (int i = 1; i <= c.Columns; ++i) {
                texts.SetColumnText.push_back(Setter(c.Name + ".Columns" + std::to_string(i)));
            }
            window.Components.push_back(std::move(texts));
        }
        return window;
    }

    std::map<std::string, std::string> Texts;
    int SetterCalls = 0;

private:
    // The key is captured by value, because the string built by the caller is a temporary.
    TTextSetter Setter(std::string key) {
        return [this, key](const std::string& text) {
            Texts[key] = text;
            ++SetterCalls;
        };
    }

    std::string name_;
    std::vector<TFakeComponent> components_;
};

}  // namespace infobatch::testing
