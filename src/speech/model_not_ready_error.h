#pragma once

#include <QString>

#include <stdexcept>

// A preparation finished, yet the model is not the loaded, selected one (the selection
// moved on between the checks).
class ModelNotReadyError : public std::runtime_error {
public:
    explicit ModelNotReadyError(const QString &model)
        : std::runtime_error(
            QStringLiteral("The speech model \"%1\" is not ready yet. Try again.").arg(model).toStdString())
    {
    }
};
