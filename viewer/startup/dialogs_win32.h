// The start-up dialogs: the password gate and the licence agreement.
#pragma once

namespace kelvora {

// Each returns whether start-up may go on: false when the user cancelled.
// Runs dialog 103 until a right password (true), No after a wrong one, or
// Cancel.
bool run_password_dialog();
// Runs dialog 101: Accept goes on; Decline, Esc or the close box cancel.
bool run_licence_dialog();

}  // namespace kelvora
