/*
 * Constructs the shared Qt prompts with the monitor's window title.
 */
#include "monitor/MonitorPrompts.h"

namespace brisa::monitor {

MonitorPrompts::MonitorPrompts(QWidget* parent) : prompts_(parent, QStringLiteral("Vantor DALI Monitor")) {}

} // namespace brisa::monitor
