// A protobuf input stream over a file of the storage layer, read through one 10 MiB buffer, so
// a pack parses without being held whole in memory a second time.
#pragma once

#include "Utils/Storage.h"

#include <google/protobuf/io/zero_copy_stream.h>

#include <cstdint>
#include <vector>

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream {
public:
    static constexpr size_t kBufferSize = 10485760;

    // The file stays the caller's to close.
    explicit StorageFileInputStream(Storage::IStorageFile* pFile);

    bool Next(const void** ppData, int* pSize) override;
    void BackUp(int count) override;
    // Moving to exactly the end succeeds, as the stream contract asks.
    bool Skip(int count) override;
    int64_t ByteCount() const override { return m_Position; }

private:
    Storage::IStorageFile* m_pFile;
    std::vector<char> m_Buffer;
    int64_t m_Position = 0;
    int64_t m_Remaining;
};
