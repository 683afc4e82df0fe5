// Makes a file's read permission count for the test program as it counts for an operator.
// Header-only; shared by the core and job tests of the image files' guard.
#pragma once

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace read_permission {

// Root reads every file whatever its mode, through the capabilities CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH; an operator's account has neither. Drops both, for good, from the
// calling thread and from what it starts later: the threads it creates and, through the
// bounding set, the programs they run. Nothing to do for another user. False where they could
// not be dropped (not Linux, or not allowed to), in which case the test says it cannot show
// what it meant to.
inline bool make_reads_obey_permissions() {
#ifdef Q_OS_LINUX
    if (::geteuid() != 0)
        return true;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return false;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, sets) != 0)
        return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        const unsigned bit = 1u << (capability % 32);
        sets[capability / 32].effective &= ~bit;
        sets[capability / 32].permitted &= ~bit;
        sets[capability / 32].inheritable &= ~bit;
    }
    return ::syscall(SYS_capset, &header, sets) == 0;
#else
    return false;
#endif
}

} // namespace read_permission
