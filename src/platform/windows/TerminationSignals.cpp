#include "platform/TerminationSignals.h"

// A Windows GUI process gets no console signals; logoff and shutdown reach it as window
// messages that the toolkit turns into its own quit request.
TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent) {}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::OnNotified() {}
