#pragma once
// Every service the program resolves by interface. Each is made on first use from the
// container, so the order here only groups them by layer.

namespace qv {

class TContainer;

void RegisterProgramServices(TContainer& container);

} // namespace qv
