/*
 * Writes small package files through PilWriter and, for the minimal setup, the configuration text
 * that names one. Each package file is a counted array of entries, where an Entry call gives the
 * kind and the call after it writes the body, closed by a nil entry. WriteInOwnInstance supplies a
 * temporary instance to callers without one, and the overload taking only a directory goes through
 * it.
 */
#include "tools/lingwrite/MinimalLingware.h"

#include <fstream>

#include "lingware/MIRTKnowlDef.h"
#include "resources/MIRTResources.h"
#include "tools/lingwrite/PilWriter.h"
#include "tools/lingwrite/PilWriterTables.h"

namespace mirt::lingwrite {

namespace {
constexpr int32_t kLangDetPackage = 1;
}

bool WritePackageFile(InstanceContext* ctx, const std::string& fileName, int32_t pkgType, const std::string& name1,
                      const std::string& name2, const std::vector<PackageRef>& refs) {
    namespace KD = MIRTKnowlDef;
    PilWriter w(ctx);
    // The count must match the entries written below: three for the head, three for each reference
    // and the closing nil entry. Two references make 10.
    w.KbArray(static_cast<int32_t>(4 + 3 * refs.size()));
    w.Entry(0, KD::KBType::KBTypePkgStart);
    // The head uses the same body as a reference, with an empty name because it describes this
    // package itself.
    w.PkgRef(pkgType, "");
    w.Entry(0, KD::KBType::KBTypePkgAttrib);
    w.PkgAttrib(name1);
    w.Entry(0, KD::KBType::KBTypePkgAttrib);
    w.PkgAttrib(name2);
    for (const PackageRef& ref : refs) {
        w.Entry(0, KD::KBType::KBTypePkgRef);
        w.PkgRef(ref.pkgType, ref.name);
        w.Entry(0, KD::KBType::KBTypePkgAttrib);
        w.PkgAttrib(ref.name1);
        w.Entry(0, KD::KBType::KBTypePkgAttrib);
        w.PkgAttrib(ref.name2);
    }
    w.NilEntry();
    return w.Write(fileName);
}

bool WriteMinimalLingware(InstanceContext* ctx, const std::string& dir) {
    namespace KD = MIRTKnowlDef;
    PilWriter w(ctx);
    // Start, two attributes, the detection map and the nil entry.
    w.KbArray(5);
    w.Entry(0, KD::KBType::KBTypePkgStart);
    w.PkgRef(kLangDetPackage, "");
    w.Entry(0, KD::KBType::KBTypePkgAttrib);
    w.PkgAttrib("ld");
    w.Entry(0, KD::KBType::KBTypePkgAttrib);
    w.PkgAttrib("de-DE");
    w.Entry(0, KD::KBType::KBTypeLangDetMap);
    WriteLangDetMap(w, kMinimalLanguage, 0.125F, {{"d", -1.0F}, {"de", -2.0F}, {"er", -2.5F}});
    w.NilEntry();
    // Stops here on failure, so no configuration is written for a package file that could not be.
    if (!w.Write(dir + "mirt.pil")) return false;
    std::ofstream config(dir + "mirtconfig.txt", std::ios::binary);
    config << "cfg '" << kMinimalConfig << "' (\n MIRTMAINFILE = 'mirt.pil'\n)\n";
    // Flushing pushes the buffered text out first, so a failed open or write shows in the result.
    return static_cast<bool>(config.flush());
}

bool WriteInOwnInstance(const char* name, const std::function<bool(InstanceContext*)>& write) {
    InstanceContext* ctx = m2_defs::NewInstance();
    if (ctx == nullptr) return false;
    // Stays false unless write runs and returns true, which also covers an export that ends early.
    bool ok = false;
    m2_defs::RunExport(ctx, name, [&](InstanceContext* c) {
        // The resource manager is set up before write runs, as write may rely on it.
        MIRTResources::Init(c);
        ok = write(c);
    });
    m2_defs::DisposeInstance(ctx);
    return ok;
}

bool WriteMinimalLingware(const std::string& dir) {
    return WriteInOwnInstance("WriteMinimalLingware", [&](InstanceContext* c) { return WriteMinimalLingware(c, dir); });
}

}  // namespace mirt::lingwrite
