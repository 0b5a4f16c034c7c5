"""What the leak checks read of this process: its resident size, and whether AddressSanitizer is
loaded (its shadow memory and quarantine keep freed memory resident and defeat address-space
limits, so those checks skip under it)."""

import os


def resident_bytes():
    """The resident size of this process, in bytes, with the system's own page size."""
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def under_address_sanitizer():
    """Whether the sanitizer run preloaded AddressSanitizer into this process."""
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()
