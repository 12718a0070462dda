/*
 * Writes just enough lingware for an engine to start: one package file plus a configuration text
 * that names it as the main file. The package opens with its own type and two name attributes,
 * repeats that pattern for each package it refers to, and ends with a nil entry.
 */
#include "tests/support/MinimalLingware.h"

#include <fstream>

#include "lingware/MIRTKnowlDef.h"
#include "tests/support/PilWriter.h"

namespace mirt::testsupport {

namespace {
constexpr int32_t kLangDetPackage = 1;
}

bool WritePackageFile(InstanceContext* ctx, const std::string& fileName, int32_t pkgType, const std::string& name1,
                      const std::string& name2, const std::vector<PackageRef>& refs) {
    namespace KD = MIRTKnowlDef;
    PilWriter w(ctx);
    // The array size must match the entries written below: start, two attributes and nil make 4,
    // and each reference adds 3, so two references give 10.
    w.KbArray(static_cast<int32_t>(4 + 3 * refs.size()));
    w.Entry(0, KD::KBType::KBTypePkgStart);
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
    if (!WritePackageFile(ctx, dir + "mirt.pil", kLangDetPackage, "ld", "de-DE")) return false;
    std::ofstream config(dir + "mirtconfig.txt", std::ios::binary);
    config << "cfg '" << kMinimalConfig << "' (\n MIRTMAINFILE = 'mirt.pil'\n)\n";
    // Flushing first lets a failed write show in the result.
    return static_cast<bool>(config.flush());
}

}  // namespace mirt::testsupport
