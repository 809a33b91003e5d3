// What the leak checker of the AddressSanitizer trees must not report: memory that system
// libraries keep until process exit, which no code of ours can free.
// - libdbus keeps a read buffer until dbus_shutdown, which SDL 2.26 never calls.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
