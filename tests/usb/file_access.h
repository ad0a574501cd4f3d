// Makes the file permissions count for a test that runs as root: while a
// NoFileOverride lives, the process has no effective right to pass over
// them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so a file of mode 000 cannot
// be opened, as for any user. Without root it does nothing.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class NoFileOverride {
public:
    NoFileOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~NoFileOverride() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    NoFileOverride(const NoFileOverride&) = delete;
    NoFileOverride& operator=(const NoFileOverride&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};
