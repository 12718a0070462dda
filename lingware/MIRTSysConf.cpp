/*
 * Supplies the default system configuration and registers its otherwise stateless module.
 */
#include "lingware/MIRTSysConf.h"

#include <cstring>

namespace mirt::MIRTSysConf {

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::MIRTSysConf)) return;
    m2_defs::PrepTermination(ctx, "MIRTSysConf", &m2_defs::EmptyTermination);
}

void DefaultSysConf(InstanceContext*, SysConf& conf) {
    // Must come first: pathA, pathB, defaultLwPath, logFileName and reserved get no value below
    // and are empty only through this. It also clears the bytes behind the two short names.
    std::memset(&conf, 0, sizeof conf);
    conf.version = kSysConfVersion;
    conf.flagA = false;
    m2_defs::AssignString("mirtbuild", conf.buildName, sizeof conf.buildName);
    m2_defs::AssignString(".txt", conf.buildExt, sizeof conf.buildExt);
    conf.flagB = true;
    conf.traceLevel = 0;
    conf.fixedPointMath = true;
    conf.flagC = true;
    conf.flagD = true;
    conf.flagE = true;
    conf.numA = 100;
    conf.numB = 100;
    conf.numC = 0;
    conf.numD = 0;
    conf.parseEdgeLimit = 5000;
}

}  // namespace mirt::MIRTSysConf
