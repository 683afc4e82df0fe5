#include "app/system_file_dialog.h"

#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QWidget>

#include <windows.h>

#include <shobjidl.h>

#include <vector>

namespace {

// A COM interface, released when it goes.
template <typename T> struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
};

const wchar_t* wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// The patterns of a filter in Qt's form, as Windows lists them: "*.bin;*.img".
QString patterns_of(const QString& filter) {
    static const QRegularExpression form(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch match = form.match(filter);
    if (!match.hasMatch())
        return QStringLiteral("*.*");
    return match.captured(1).split(u' ', Qt::SkipEmptyParts).join(u';');
}

} // namespace

QString system_open_file(QWidget* parent, const QString& title, const QStringList& filters) {
    // Qt's Windows platform has made COM ready on the UI thread; on another platform (the
    // tests' offscreen one) it is done here, and undone afterwards.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto undo_com = qScopeGuard([com] {
        if (SUCCEEDED(com))
            CoUninitialize();
    });

    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog.p))))
        return {};
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST |
                       FOS_NOCHANGEDIR);
    dialog->SetTitle(wide(title));
    // The whole text names a type, as in Qt's dialog; the patterns in its brackets make it.
    QStringList patterns;
    for (const QString& filter : filters)
        patterns.append(patterns_of(filter));
    std::vector<COMDLG_FILTERSPEC> types;
    for (qsizetype i = 0; i < filters.size(); ++i)
        types.push_back({wide(filters[i]), wide(patterns[i])});
    if (!types.empty()) {
        dialog->SetFileTypes(UINT(types.size()), types.data());
        dialog->SetFileTypeIndex(1); // counted from 1
    }

    // Owned by the window where it is a window of the system's; a platform without them (the
    // tests' offscreen one) gives the dialog no owner.
    HWND owner = nullptr;
    if (parent && QGuiApplication::platformName() == u"windows")
        owner = reinterpret_cast<HWND>(parent->window()->winId());
    if (FAILED(dialog->Show(owner)))
        return {}; // cancelled, or the dialog could not be shown
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(&item.p)))
        return {};
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)))
        return {};
    const QString chosen = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return chosen;
}
