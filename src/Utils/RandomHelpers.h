// Numeric helpers that give the title its variety: random integers and floats in a range, a
// chooser that picks at random among the least-used items, and improved Perlin noise.
// All randomness comes from Platform::rand, so a seeded run repeats exactly.
// Main thread only: the chooser's candidate list is shared by all choosers of one item type.
#pragma once

#include "Platform/System/Random.h"

#include <algorithm>
#include <climits>
#include <vector>

// A value in [a, b]; b < a is treated as the empty range above a and yields a.
int RandInt(int a, int b);
// A value in [a, b], b included: rand() / 32767 in single precision, scaled.
float RandFloat(float a, float b);

template <class T>
class BalancedRandomChooser {
public:
    void Add(const T& item)
    {
        m_Items.push_back(item);
        m_UseCounts.push_back(0);
        m_CurrentIndex = -1;
    }

    // Picks and counts a new item; with nothing to pick, a shared default-constructed item.
    T& Next()
    {
        Advance();
        if (m_CurrentIndex < 0 || m_CurrentIndex >= static_cast<int>(m_Items.size())) {
            static T s_Default{};
            return s_Default;
        }
        return m_Items[static_cast<size_t>(m_CurrentIndex)];
    }

    void Advance()
    {
        Pick();
        if (m_CurrentIndex >= 0 && m_CurrentIndex < static_cast<int>(m_UseCounts.size()))
            ++m_UseCounts[static_cast<size_t>(m_CurrentIndex)];
    }

    // Picks a new current index without counting it.
    int Pick()
    {
        if (m_Items.empty())
            return m_CurrentIndex;
        const std::vector<int>& candidates = CollectLeastUsedExcludingCurrent();
        if (candidates.empty())
            m_CurrentIndex = static_cast<int>(static_cast<unsigned>(Platform::rand()) %
                                              static_cast<unsigned>(m_Items.size()));
        else
            m_CurrentIndex = candidates[static_cast<size_t>(Platform::rand()) % candidates.size()];
        return m_CurrentIndex;
    }

    // The least-used indices, leaving out the excluded ones and the current one; the current
    // index alone when nothing else is allowed.
    const std::vector<int>& CollectLeastUsedExcludingCurrent()
    {
        m_ExcludedIndices.push_back(m_CurrentIndex);
        std::vector<int>& candidates = Candidates();
        candidates.clear();
        int minimum = INT_MAX;
        for (int i = 0; i < static_cast<int>(m_UseCounts.size()); ++i) {
            if (IsExcluded(i))
                continue;
            const int count = m_UseCounts[static_cast<size_t>(i)];
            if (count < minimum) {
                minimum = count;
                candidates.assign(1, i);
            } else if (count == minimum) {
                candidates.push_back(i);
            }
        }
        if (candidates.empty() && m_CurrentIndex >= 0)
            candidates.assign(1, m_CurrentIndex);
        m_ExcludedIndices.pop_back();
        return candidates;
    }

    void Exclude(int index) { m_ExcludedIndices.push_back(index); }
    void ClearExclusions() { m_ExcludedIndices.clear(); }
    void SetCurrentIndex(int index) { m_CurrentIndex = index; }
    const std::vector<int>& GetUseCounts() const { return m_UseCounts; }
    void SetUseCount(size_t index, int count) { m_UseCounts.at(index) = count; }
    size_t GetCount() const { return m_Items.size(); }
    const T& GetItem(size_t index) const { return m_Items.at(index); }

private:
    bool IsExcluded(int index) const
    {
        return std::find(m_ExcludedIndices.begin(), m_ExcludedIndices.end(), index) !=
               m_ExcludedIndices.end();
    }

    // One list per item type, kept between picks so a pick allocates only while it grows.
    static std::vector<int>& Candidates()
    {
        static std::vector<int> s_Candidates;
        return s_Candidates;
    }

    std::vector<T> m_Items;
    std::vector<int> m_UseCounts;
    int m_CurrentIndex = -1;
    std::vector<int> m_ExcludedIndices;
};

// Improved Perlin noise (the published reference algorithm and permutation) in single
// precision; roughly in [-1, 1] and 0 at integer lattice points.
float PerlinNoise3(float x, float y, float z);
