#include "settings/SysParamCommand.h"

void RunSystemParamsCommand(QWidget* parent, const QString& settingsPath) {
    (void)parent;
    (void)settingsPath;
}
