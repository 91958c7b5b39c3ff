// The entry of libkepffl_heif, the HEIF and AVIF modules' own library,
// which libkepffl loads the first time either format is used
// (src/modules/heif_loader.cpp), and the core services it borrows.

#include "kepbase.h"
#include "module.h"

namespace ffl {
namespace {
const PluginHost *g_host = nullptr;
}  // namespace

// The module files call this as the library's own modules do.
bool WithinPixelLimit(const FflRecord &record) {
    return !g_host || !g_host->withinPixelLimit || g_host->withinPixelLimit(record);
}

}  // namespace ffl

extern "C" KEP_EXPORT const ffl::Module *const *KepfflHeifModules(const ffl::PluginHost *host) {
    static const ffl::Module *const modules[2] = {&ffl::kHeifModule, &ffl::kAvifModule};
    ffl::g_host = host;
    return modules;
}
