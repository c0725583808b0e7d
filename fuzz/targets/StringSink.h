#pragma once

// Where the fuzz targets save to: memory that only grows, and that cannot be positioned, so a
// save also runs its way for streams that are only written.

#include <cstdint>
#include <string>

#include "RorevUZEFiles.h"

class StringSink final : public pdf::TByteStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        Bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
        return count;
    }
    int64_t Seek(int64_t offset, pdf::TSeekOrigin origin) override {
        if (offset == 0 && origin != pdf::TSeekOrigin::Beginning) {
            return static_cast<int64_t>(Bytes.size());
        }
        return -1;
    }
    std::string Bytes;
};
