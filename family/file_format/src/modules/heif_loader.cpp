// The HEIF and AVIF modules as the library registers them: stand-ins that
// load libkepffl_heif (from the folder this library was loaded from) the
// first time either format is opened, and hand every call to its modules.
// libheif and libavif bring x265, libaom, SVT-AV1, rav1e and dav1d, some
// 35 MB of code: mapped into every program that only reads a PNG, they
// would not start in a small address space.  Without the library both
// formats answer that no such module exists.

#include <dlfcn.h>

#include <string>

#include "module.h"

namespace ffl {
namespace {

struct Loaded {
    const Module *heif = nullptr;
    const Module *avif = nullptr;
};

const Loaded &Load() {
    static const Loaded loaded = [] {
        Loaded modules;
        Dl_info self;
        std::string folder;
        if (dladdr(reinterpret_cast<void *>(&WithinPixelLimit), &self) && self.dli_fname) {
            folder = self.dli_fname;
            folder.erase(folder.find_last_of('/') + 1);
        }
        // Never closed: the modules' code stays for the life of the process,
        // and with it the destructors of the states they leave in sessions,
        // which the core runs when each session ends.
        void *library = dlopen((folder + "libkepffl_heif.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) return modules;
        auto entry = reinterpret_cast<PluginEntry>(dlsym(library, "KepfflHeifModules"));
        if (!entry) return modules;
        static const PluginHost host = {WithinPixelLimit};
        const Module *const *found = entry(&host);
        modules.heif = found[0];
        modules.avif = found[1];
        return modules;
    }();
    return loaded;
}

template <const Module *Loaded::*Which>
struct Forward {
    static const Module *Real() { return Load().*Which; }
    static int32_t OpenRead(Session &s) { return Real() ? Real()->openRead(s) : FFL_ERR_FORMAT; }
    static int32_t OpenWrite(Session &s) { return Real() ? Real()->openWrite(s) : FFL_ERR_FORMAT; }
    static int32_t ReadLine(Session &s, void *buffer) { return Real()->readLine(s, buffer); }
    static int32_t WriteLine(Session &s, const void *buffer) { return Real()->writeLine(s, buffer); }
    static int32_t Close(Session &s) { return Real() && Real()->close ? Real()->close(s) : FFL_OK; }
    static int32_t Info(Session &s, int32_t code, int32_t index, int32_t value, void *data) {
        return Real() && Real()->info ? Real()->info(s, code, index, value, data) : -1;
    }
    static int32_t SelectPage(Session &s, int32_t index) {
        return Real() && Real()->selectPage ? Real()->selectPage(s, index) : FFL_NOT_SUPPORTED;
    }
};

using Heif = Forward<&Loaded::heif>;
using Avif = Forward<&Loaded::avif>;

// What the core reads from the tables themselves (the attributes each
// format stores, whether it has pages) is the loaded modules' own.
constexpr uint32_t kBlocks = FullBit(FFL_INFO_ICC) | FullBit(FFL_INFO_EXIF) | FullBit(FFL_INFO_XMP);

}  // namespace

const Module kHeifModule = {"heif",
                            Heif::OpenRead,
                            Heif::ReadLine,
                            Heif::OpenWrite,
                            Heif::WriteLine,
                            Heif::Close,
                            nullptr,
                            AttributeBit(FFL_INFO_PALETTE),
                            0,
                            kBlocks,
                            Heif::SelectPage};
const Module kAvifModule = {"avif",
                            Avif::OpenRead,
                            Avif::ReadLine,
                            Avif::OpenWrite,
                            Avif::WriteLine,
                            Avif::Close,
                            Avif::Info,
                            AttributeBit(FFL_INFO_PALETTE),
                            0,
                            kBlocks | FullBit(FFL_INFO_FRAME) | FullBit(FFL_INFO_LOOP_COUNT),
                            Avif::SelectPage};

}  // namespace ffl
