/*
 * Gives the interface's virtual destructor its single out-of-line definition.
 */
#include "platform/SleepInhibitor.h"

SleepInhibitor::~SleepInhibitor() = default;
