// The process's interrupt handler for hosts that are console programs. The
// signal handler itself only sets one atomic flag; the host's procedure is
// called later, outside the signal, by the first export of any instance that
// finds the flag set (each instance polls it at the start of its calls).
// Installing belongs to the process, not to an instance: ending an instance
// leaves it in place.
//
// Every procedure is safe from any thread; the flag is lock-free.
#pragma once

namespace mirt::MIRTInterrupt {

// The host's procedure, called with the signal number.
using HostHandler = void (*)(int signal);

// The signal number the host's procedure is called with.
inline constexpr int kInterruptSignal = 2;

// Installs the flag-setting handler for the interrupt signal and keeps handler
// for the polls; nullptr restores the default action and forgets the procedure.
void Install(HostHandler handler);
// Sets the flag, as the signal handler does.
void Raise();
// When the flag is set: clears it and calls the installed procedure (if any).
void Poll();

}  // namespace mirt::MIRTInterrupt
