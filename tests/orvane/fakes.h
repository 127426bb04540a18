// Counting fakes of the library's interfaces, for tests that prove references balance.
#pragma once

#include "orvane/orvane.h"
#include "support/counting_unknown.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::testing {

// Answers IUnknown only and counts its references (the platform tests' fake, shared).
using orvane::platform::testing::CountingUnknown;

// A caller's array of documents: counts references and Clear calls, keeps the AddJSON texts.
class FakeOrvaneArray : public orvane::platform::testing::CountingFake<IOrvaneArray> {
public:
    int32_t Count() override { return int32_t(texts.size()); }
    ComPtr<IOrvane> GetItem(int32_t) override { return {}; }
    void SetItem(int32_t, IOrvane*) override {}
    std::u16string ToString() override { return u"[]"; }
    int32_t Add(IOrvane*) override { return 0; }
    void Insert(int32_t, IOrvane*) override {}
    void AddJSON(std::u16string_view text) override { texts.emplace_back(text); }
    void Remove(int32_t) override {}
    void Clear() override
    {
        ++clears;
        texts.clear();
    }

    int clears = 0;
    std::vector<std::u16string> texts;
};

// An IJSONArray of its own: counts how often Count is asked.
class CountingArray : public orvane::platform::testing::CountingFake<IJSONArray> {
public:
    explicit CountingArray(int32_t n) : elements(size_t(n)) {}

    Variant GetItem(int32_t i) override { return at(i); }
    void SetItem(int32_t i, const Variant& v) override { at(i) = v; }
    int32_t Count() override
    {
        ++countCalls;
        return int32_t(elements.size());
    }
    std::u16string ToString() override { return u"[]"; }
    Variant& ItemRef(int32_t i) override { return at(i); }

    Variant& at(int32_t i)
    {
        if (i < 0 || size_t(i) >= elements.size())
            throw ERangeError();
        return elements[size_t(i)];
    }

    int countCalls = 0;
    std::vector<Variant> elements;
};

} // namespace orvane::testing
