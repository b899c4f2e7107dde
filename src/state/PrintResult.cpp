/*
 * Writes a print result as JSON with only the members that apply; the fallback reason is left out.
 */
#include "PrintResult.h"

namespace tessaly {

Json PrintResult::toJson() const
{
    Json result = Json::object();
    result["method"] = method;
    if (method == "qz")
        result["printerNames"] = printerNames;
    if (!outcomeUnknownPrinterNames.empty())
        result["outcomeUnknownPrinterNames"] = outcomeUnknownPrinterNames;
    return result;
}

} // namespace tessaly
