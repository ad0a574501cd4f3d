// The machine-parameters dialog (template 149): pulses per millimetre of the
// three axes and the plotter resolution, read from and saved to the settings
// file.
#pragma once

#include <cstdint>
#include <optional>

#include <QDialog>
#include <QString>

#include "engine/settings.h"

class QLabel;
class QLineEdit;
class QPushButton;

class CSysParamDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSysParamDlg(const QString& settingsPath, QWidget* parent = nullptr);

    // The values the dialog holds now (what OK would save once accepted).
    kervia::MachineSettings Params() const;
    const QString& SettingsPath() const { return m_strSettingsPath; }

    QLineEdit* XPulseEdit() const { return m_editXPulse; }
    QLineEdit* YPulseEdit() const { return m_editYPulse; }
    QLineEdit* ZPulseEdit() const { return m_editZPulse; }
    QLineEdit* PlotResolutionEdit() const { return m_editPlotResolution; }
    QPushButton* OkButton() const { return m_btnOk; }
    QPushButton* CancelButton() const { return m_btnCancel; }
    // The line that names the settings file OK writes (its tooltip holds the
    // whole path when the line has to shorten it).
    QLabel* SettingsFileLabel() const { return m_labelSettingsFile; }

public slots:
    // OK: takes up all four fields, refuses values the conversion could not
    // use, saves; the dialog closes only when the file was written.
    void accept() override;

private:
    void CreateControls();
    void OnInitDialog();
    void LoadParams();
    bool TakeUpFields();
    bool SaveParams();
    void RefuseField(QLineEdit* edit, const QString& message);

    void OnChangeXPulse();
    void OnChangeYPulse();
    void OnChangeZPulse();
    void OnChangePlotResolution();

    QString m_strSettingsPath;

    std::int32_t m_nXPulse = 0;
    std::int32_t m_nYPulse = 0;
    std::int32_t m_nZPulse = 0;
    std::int32_t m_nPlotResolution = 0;
    QLineEdit* m_editPlotResolution = nullptr;  // 1136
    QLineEdit* m_editZPulse = nullptr;          // 1134
    QLineEdit* m_editYPulse = nullptr;          // 1133
    QLineEdit* m_editXPulse = nullptr;          // 1132

    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QLabel* m_labelSettingsFile = nullptr;
};

// How the text of a parameter field reads as a settings value.
struct ParamFieldValue {
    enum class Kind { Number, NotANumber, TooLarge };
    Kind kind = Kind::NotANumber;
    std::int32_t value = 0;  // Number only
};

// A field holds a number when, blanks around it aside, it is an optional sign
// and decimal digits. A number that the settings file cannot hold (more than
// nine digits once written) is TooLarge.
ParamFieldValue ReadParamField(const QString& text);

// A settings file that exists and must not be written: no write permission
// for this user, or no write permission for anybody.
bool SettingsFileIsReadOnly(const QString& path);

// The value a field gives while it is being edited: its first nine characters
// read like the settings file reads a value.
std::int32_t FieldValueAsTyped(const QString& text);
