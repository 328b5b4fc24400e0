// Exports of the instrument driver (none yet).
namespace zarvo {
int moduleVersion();
}
[[maybe_unused]] static int (*const g_keep)() = &zarvo::moduleVersion;
