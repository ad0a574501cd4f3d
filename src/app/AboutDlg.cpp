// The About box laid out from its template measures: icon, version and OK.

#include "app/AboutDlg.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kervia_version.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("100"));
    setWindowTitle(QStringLiteral("About Kervia"));

    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/kervia.png")).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);

    auto* text = new QLabel(QStringLiteral("Kervia Version " KERVIA_VERSION_SHORT), this);
    text->setObjectName(QStringLiteral("versionText"));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));  // IDOK
    // Being the default button, OK also answers Enter, which closes the box through accept().
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The stretch under OK pushes the button to the top of its column, level with the icon and the
    // text.
    auto* okColumn = new QVBoxLayout;
    okColumn->addWidget(ok);
    okColumn->addStretch(1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    row->addWidget(icon);
    // Stretch factor 1 gives the version text any width the row has to spare.
    row->addWidget(text, 1, Qt::AlignTop);
    row->addLayout(okColumn);
    setMinimumWidth(360);
    // SetFixedSize sizes the dialog to the layout's size hint and stops the user from resizing it.
    row->setSizeConstraint(QLayout::SetFixedSize);
}
