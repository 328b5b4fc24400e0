// The instrument driver's module: nothing is exported yet.
namespace zarvo {
int moduleVersion() { return 1; }
}  // namespace zarvo
