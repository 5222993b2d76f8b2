// libzpt-rfid.default: the natives of the Java RFID service, which switch the RFID
// module's power on the GPIO line of channel 1. It registers the terminal's devices itself.
#include <jni.h>

#include "cardslot_log.h"
#include "hwports.h"

// Loading the library binds two Java methods to native functions, then registers the terminal's
// devices so that later calls can look up the GPIO device. Both natives go through one helper,
// which hands 1 or 0 to that device's control function, and turn its result into a Java boolean.
// The first power-on also fills the two exported globals.
#define BREVIK_EXPORT __attribute__((visibility("default")))

namespace brevik {

BREVIK_EXPORT jobject g_obj = nullptr;
BREVIK_EXPORT JavaVM *g_jvm = nullptr;

}  // namespace brevik

namespace {

constexpr char kControllerClass[] = "com/android/server/RFIDController";
constexpr char kVersion[] = "V1.00.00";
constexpr int kRfidChannel = 1;

// Gives -1 when the channel has no device or no control function, otherwise the driver's own
// result; callers count anything but -1 as success.
int rfid_set_en(int value) {
    PORT_DEVICE *dev = get_module_ops(PORT_KIND_GPIO, kRfidChannel);
    if (dev == nullptr || dev->ioctrl == nullptr) return -1;
    return dev->ioctrl(dev, MODULE_IOCRL_GPIO_SET, 0, &value);
}

// Registers the devices of "DRIVEREN" (the card slot library's registration, shared).
int Driver_init() { return standalone_driver_init(); }

jboolean JNI_RFIDPowerOn(JNIEnv *env, jobject thiz) {
    if (brevik::g_obj == nullptr) {
        // thiz is a local reference that ends with this call, so a global one is kept; later calls
        // leave the first object in place.
        brevik::g_obj = env->NewGlobalRef(thiz);
        env->GetJavaVM(&brevik::g_jvm);
    }
    return rfid_set_en(1) != -1 ? JNI_TRUE : JNI_FALSE;
}

jboolean JNI_RFIDPowerOff(JNIEnv *, jobject) { return rfid_set_en(0) != -1 ? JNI_TRUE : JNI_FALSE; }

const JNINativeMethod kRfidNatives[] = {
    {const_cast<char *>("JNI_RFIDPowerOn"), const_cast<char *>("()Z"), reinterpret_cast<void *>(JNI_RFIDPowerOn)},
    {const_cast<char *>("JNI_RFIDPowerOff"), const_cast<char *>("()Z"), reinterpret_cast<void *>(JNI_RFIDPowerOff)},
};
static_assert(sizeof kRfidNatives / sizeof kRfidNatives[0] == 2, "two natives");

}  // namespace

extern "C" BREVIK_EXPORT jint JNI_OnLoad(JavaVM *vm, void *) {
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4) != JNI_OK) return -1;
    cardslot_set_java_vm(vm);
    jclass cls = env->FindClass(kControllerClass);
    if (cls == nullptr) {
        env->ExceptionClear();
        return -1;
    }
    bool registered = env->RegisterNatives(cls, kRfidNatives, sizeof kRfidNatives / sizeof kRfidNatives[0]) == 0;
    // A failed registration leaves a Java exception pending, which must be cleared before the load
    // is refused with -1.
    if (!registered) env->ExceptionClear();
    env->DeleteLocalRef(cls);
    if (!registered) return -1;
    // The result is dropped, so the library still loads when DRIVEREN cannot be opened.
    Driver_init();
    cardslot_log_line("RFID Version[%s Build Time %s %s]", kVersion, __DATE__, __TIME__);
    return JNI_VERSION_1_4;
}
