/*
 * Feeds a parser the file in chunks of at most kBufferSize bytes. Next overwrites the same buffer,
 * so a chunk holds only until the following call. m_Position and m_Remaining change by equal and
 * opposite amounts, which keeps their sum at the size the file had on construction.
 */
#include "Scene/StorageFileInputStream.h"

#include <algorithm>

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* pFile)
    : m_pFile(pFile), m_Buffer(kBufferSize), m_Remaining(pFile->GetSize())
{
}

bool StorageFileInputStream::Next(const void** ppData, int* pSize)
{
    if (m_Remaining <= 0)
        return false;
    const auto count = static_cast<uint32_t>(std::min<int64_t>(kBufferSize, m_Remaining));
    m_pFile->Read(m_Buffer.data(), count);
    *ppData = m_Buffer.data();
    *pSize = static_cast<int>(count);
    m_Position += count;
    m_Remaining -= count;
    return true;
}

void StorageFileInputStream::BackUp(int count)
{
    m_pFile->Seek(m_pFile->Tell() - static_cast<uint32_t>(count));
    m_Position -= count;
    m_Remaining += count;
}

bool StorageFileInputStream::Skip(int count)
{
    if (count < 0 || count > m_Remaining)
        return false;
    m_pFile->Seek(m_pFile->Tell() + static_cast<uint32_t>(count));
    m_Position += count;
    m_Remaining -= count;
    return true;
}
