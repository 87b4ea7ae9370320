#pragma once

#include <initializer_list>

// A small set of enumerators, as the class library's option sets are
// ([ofHideReadOnly, ofAllowMultiSelect]). Enumerators must lie below 32.
template<typename E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items)
    {
        for (E e : items)
            m_bits |= bit(e);
    }
    // The set whose members are the bits set in bits (bit n for enumerator n).
    static constexpr TSet fromBits(unsigned bits)
    {
        TSet set;
        set.m_bits = bits;
        return set;
    }
    constexpr bool contains(E e) const { return m_bits & bit(e); }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr unsigned bits() const { return m_bits; }
    constexpr TSet& operator+=(E e)
    {
        m_bits |= bit(e);
        return *this;
    }
    constexpr TSet& operator-=(E e)
    {
        m_bits &= ~bit(e);
        return *this;
    }
    friend constexpr bool operator==(TSet, TSet) = default;

private:
    static constexpr unsigned bit(E e) { return 1u << unsigned(e); }
    unsigned m_bits = 0;
};
