// The few functions of ObjFW's Objective-C runtime (libobjfwrt) that the
// doubles call, declared here because its own header, ObjFWRT.h, declares
// BOOL, nil and YES otherwise than Apple's headers, which the doubles
// implement.
#pragma once

#include <cstddef>

extern "C" {
Class object_getClass(id object);
Class class_getSuperclass(Class cls);
const char* class_getName(Class cls);
unsigned long class_getInstanceSize(Class cls);
bool class_respondsToSelector(Class cls, SEL selector);
id objc_constructInstance(Class cls, void* bytes);
void* objc_destructInstance(id object);
id _objc_rootAutorelease(id object);
typedef void (*objc_uncaught_exception_handler)(id exception);
objc_uncaught_exception_handler objc_setUncaughtExceptionHandler(
    objc_uncaught_exception_handler handler);
}
