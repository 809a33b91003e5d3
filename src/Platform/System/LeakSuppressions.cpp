// What the leak checker of the AddressSanitizer trees must not report: memory that system
// libraries keep until process exit, which no code of ours can free. A library is named by its
// file: a leak is not reported when a frame of its allocation's stack lies in that library.
// - libdbus keeps a read buffer until dbus_shutdown, which SDL 2.26 never calls.
// - Mesa, the GL driver of the test machines, now and then leaves a block of its own at exit
//   while its threads end (seen once under load: 2,576 bytes inside swrast_dri.so): its DRI
//   drivers (swrast_dri.so and its siblings), the GLX and EGL front ends, the dispatch table
//   and GBM.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:_dri.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libglapi.so\n"
           "leak:libgbm.so\n";
}
