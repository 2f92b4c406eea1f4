/*
 * Defines the virtual destructor through which concrete notifiers are deleted by base pointer.
 */
#include "platform/DesktopNotifier.h"

DesktopNotifier::~DesktopNotifier() = default;
