// Builds a small document through the library's interfaces: items set one by one, a nested
// document parsed from text, a variant array and an array object; then walks its items with a
// cursor and prints each one, and finally the whole document as compact JSON text.
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"

#include <cstdio>
#include <string>

using namespace orvane;
using orvane::platform::VarArray;

namespace {

std::string narrowed(std::u16string_view text) { return orvane::platform::narrow(text); }

int memberCount(IUnknown* object)
{
    ComPtr<IJSONEnumerable> enumerable = orvane::platform::query<IJSONEnumerable>(object);
    if (!enumerable)
        return -1;
    int n = 0;
    for (ComPtr<IJSONEnumerator> e = enumerable->NewEnumerator(); e->MoveNext();)
        ++n;
    return n;
}

// A one-line description of a value, as a tree view might caption it.
std::string describe(const Variant& v)
{
    if (v.isArray())
        return "array of " + std::to_string(v.array().count()) + " " + orvane::platform::varTypeName(orvane::platform::VarType(v.vt() & 0x0FFF));
    switch (v.vt()) {
    case orvane::platform::VT_NULL: return "null";
    case orvane::platform::VT_BSTR: return "string \"" + narrowed(v.bstr()) + "\"";
    case orvane::platform::VT_UNKNOWN:
        if (ComPtr<IJSONArray> array = orvane::platform::query<IJSONArray>(v.unknown()))
            return "array object of " + std::to_string(array->Count()) + " elements";
        return "object with " + std::to_string(memberCount(v.unknown())) + " items";
    default: return orvane::platform::varTypeName(v.vt()) + " " + orvane::platform::varToText(v);
    }
}

} // namespace

int main()
{
    ComPtr<IOrvane> station = NewDocument();
    station->SetItem(u"name", Variant::fromString(u"Hilltop Weather Station"));
    station->SetItem(u"elevation", Variant::fromI4(412));
    station->SetItem(u"latitude", Variant::fromR8(47.3769));
    station->SetItem(u"online", Variant::fromBool(true));
    station->SetItem(u"lastService", Variant::null());

    // A nested object from text: the lenient parser takes unquoted keys and single quotes.
    ComPtr<IOrvane> sensor = NewDocument();
    sensor->Parse(u"{model: 'TH-200', accuracy: {temperature: 0.2, humidity: 2}}");
    station->SetItem(u"sensor", Variant::fromUnknown(sensor.get()));

    // A typed variant array of readings.
    VarArray temperatures = VarArray::create(orvane::platform::VT_R8, 0, 4);
    const double readings[] = {12.5, 13.25, 14.0, 12.75};
    for (int32_t i = 0; i < 4; ++i)
        temperatures.put(i, Variant::fromR8(readings[i]));
    station->SetItem(u"temperatures", Variant::fromArray(temperatures));

    // Array objects in place of variant arrays, for this one parse.
    ParseOptions arrayObjects;
    arrayObjects.arraysAsObjects = true;
    ComPtr<IOrvane> alerts = NewDocument();
    Parse(*alerts, u"{\"list\": [\"frost\", \"wind\\ngusts up to 80 km/h\"]}", arrayObjects);
    station->SetItem(u"alerts", alerts->GetItem(u"list"));

    // An item stored and then deleted is left out of the walk and of the text.
    station->SetItem(u"draft", Variant::fromString(u"not published"));
    station->Delete(u"draft");

    std::printf("Items of the document, in the order they were stored:\n");
    ComPtr<IJSONEnumerator> items = orvane::platform::query<IJSONEnumerable>(station)->NewEnumerator();
    while (items->MoveNext())
        std::printf("  %-13s %s\n", narrowed(items->Key()).c_str(), describe(items->ValueRef()).c_str());

    std::printf("\nLookups: sensor model %s, a key never stored gives %s.\n",
                narrowed(orvane::platform::query<IOrvane>(station->GetItem(u"sensor").unknown())->GetItem(u"model").bstr()).c_str(),
                station->GetItem(u"missing").isNull() ? "null" : "a value");

    std::printf("\nAs JSON text:\n%s\n", narrowed(station->ToString()).c_str());
    return 0;
}
