/*
 * Answers what the tree asks about a single row from the row's JSON entry: column texts, state
 * flags and an HTML tooltip. Values are looked up in the entry at the time of the call, so a
 * change through setJson or updateAccessStatus shows at once. The state predicates build on
 * deviceFlag and accessStatus, which give neutral answers for rows that are not devices. A child
 * list holds the row order, while the QObject parent link deletes a subtree along with its top
 * item.
 */
#include "ModuleTreeItem.h"

namespace {

const QString kDevice = QStringLiteral("device");

// The value as text, empty when it is missing or not text.
QString text(const QJsonObject& json, const char* key)
{
    return json.value(QLatin1String(key)).toString();
}

}  // namespace

// Leaves the entry empty, so type() is empty and none of the device predicates hold; the model's
// root is built this way.
ModuleTreeItem::ModuleTreeItem(const QString& key, ModuleTreeItem* parent) : ModuleTreeItem(key, {}, parent) {}

// Linking goes upwards only: the parent's child list doesn't know the new item until appendChild
// is called on it.
ModuleTreeItem::ModuleTreeItem(const QString& key, const QJsonObject& json, ModuleTreeItem* parent)
    : QObject(parent), key_(key), json_(json), parent_(parent)
{
}

// The item must have been constructed with this one as parent, because row() searches the list of
// the parent given there.
void ModuleTreeItem::appendChild(ModuleTreeItem* item)
{
    children_.append(item);
}

ModuleTreeItem* ModuleTreeItem::child(int row) const
{
    return row >= 0 && row < children_.size() ? children_.at(row) : nullptr;
}

// Searches the parent's list, so the cost grows with the number of siblings, but the row stays
// right after earlier siblings are removed. An item without a parent answers 0.
int ModuleTreeItem::row() const
{
    return parent_ != nullptr ? parent_->children_.indexOf(const_cast<ModuleTreeItem*>(this)) : 0;
}

bool ModuleTreeItem::removeChildren(int position, int count)
{
    // With three children, position 1 and count 2 pass (1 + 2 = 3), while position 2 and count 2
    // are refused and nothing is deleted. A count of 0 succeeds without removing anything.
    if (position < 0 || count < 0 || position + count > children_.size())
        return false;
    const auto first = children_.begin() + position;
    const auto last = first + count;
    for (auto child = first; child != last; ++child)
        delete *child;
    // The deleted pointers stay in the list until this erase, so nothing may read the list between
    // the two steps.
    children_.erase(first, last);
    return true;
}

void ModuleTreeItem::updateAccessStatus(const QJsonObject& entry)
{
    static const char* const kState[] = {"accessStatus", "accessStatusString", "opened", "isDisconnected",
                                         "isReconnected"};
    static const char* const kGev[] = {"gevDeviceIp", "gevDeviceSubnet", "gevDeviceGateway", "isGevIpInvalid"};
    auto take = [&](const char* key) {
        const QString name = QLatin1String(key);
        if (entry.contains(name))
            json_.insert(name, entry.value(name));
        else
            json_.remove(name);
    };
    for (const char* key : kState)
        take(key);
    // The type comes from the stored entry, since a refresh doesn't replace it. For other types
    // the address keys are left as they are, even when the refresh entry lacks them.
    if (tlType() == QLatin1String("GEV")) {
        for (const char* key : kGev)
            take(key);
    }
}

QString ModuleTreeItem::type() const
{
    return text(json_, "type");
}

QString ModuleTreeItem::tlType() const
{
    return text(json_, "tlType");
}

QVariant ModuleTreeItem::displayName() const
{
    return json_.value(QLatin1String("displayName")).toVariant();
}

// Only devices fill the vendor column; a transport layer's vendor appears in its tooltip instead.
QVariant ModuleTreeItem::vendor() const
{
    return isDevice() ? json_.value(QLatin1String("vendor")).toVariant() : QVariant();
}

QVariant ModuleTreeItem::serialNumber() const
{
    return json_.value(QLatin1String("serialnumber")).toVariant();
}

QVariant ModuleTreeItem::userDefinedName() const
{
    return json_.value(QLatin1String("userDefinedName")).toVariant();
}

int ModuleTreeItem::accessStatus() const
{
    return isDevice() ? json_.value(QLatin1String("accessStatus")).toInt() : 3;
}

// False for a row that is not a device, and for a flag that is missing or not a JSON boolean.
bool ModuleTreeItem::deviceFlag(const char* name) const
{
    return isDevice() && json_.value(QLatin1String(name)).toBool();
}

bool ModuleTreeItem::isDevice() const
{
    return type() == kDevice;
}

// A missing status reads as 0, which makes a device neither openable, open nor busy unless its
// "opened" flag is set.
bool ModuleTreeItem::isOpenable() const
{
    return isDevice() && accessStatus() == 1;
}

// The "opened" flag counts whatever the status says: a device with status 2 and the flag set is
// open, and isBusy then answers false. The two can't both be true.
bool ModuleTreeItem::isOpen() const
{
    const int status = accessStatus();
    return deviceFlag("opened") || (isDevice() && (status == 5 || status == 6));
}

bool ModuleTreeItem::isBusy() const
{
    const int status = accessStatus();
    return isDevice() && (status == 2 || status == 4) && !deviceFlag("opened");
}

bool ModuleTreeItem::isDisconnected() const
{
    return deviceFlag("isDisconnected");
}

bool ModuleTreeItem::isReconnected() const
{
    return deviceFlag("isReconnected");
}

bool ModuleTreeItem::isGevDevice() const
{
    return deviceFlag("isGevDevice");
}

bool ModuleTreeItem::isGevIpInvalid() const
{
    return deviceFlag("isGevIpInvalid");
}

// Reads the entry directly, because deviceFlag would answer false for an interface row.
bool ModuleTreeItem::isGevInterface() const
{
    return json_.value(QLatin1String("isGevInterface")).toBool();
}

// Every inserted value comes from a producer or a device: escaped, and given to one
// multi-argument arg, so that neither markup nor a "%2" in a name takes effect.
QString ModuleTreeItem::tableRow(const QString& label, const QString& value) const
{
    if (label.isEmpty() && value.isEmpty())
        return separator();
    return tr("<tr><td>%1:</td><td>%2</td></tr>").arg(label.toHtmlEscaped(), value.toHtmlEscaped());
}

// Looks the value up by key. A string literal as second argument selects this overload, so text
// meant to be shown as it is must be passed as a QString. A missing value still gives a row with
// its label.
QString ModuleTreeItem::tableRow(const QString& label, const char* key) const
{
    return tableRow(label, text(json_, key));
}

QString ModuleTreeItem::separator() const
{
    return QStringLiteral("<tr><td></td><td></td></tr>");
}

QString ModuleTreeItem::transportLayerToolTip() const
{
    return tr("<html><h3>Transport-Layer</h3><table>") + tableRow(QStringLiteral("ID"), "id") +
           tableRow(QStringLiteral("Name"), "displayName") + tableRow(QStringLiteral("CTI-Path"), "pathName") +
           tableRow(QStringLiteral("GenTL-Version"), "gentlVersion") + tableRow(QStringLiteral("TL-Type"), "tlType") +
           tableRow(QStringLiteral("Vendor"), "vendor") + tableRow(QStringLiteral("Version"), "version") +
           QStringLiteral("</table></html>");
}

QString ModuleTreeItem::interfaceToolTip() const
{
    QString tip = tr("<html><h3>Interface</h3><table>") + tableRow(QStringLiteral("ID"), "id") +
                  tableRow(QStringLiteral("Name"), "displayName") + tableRow(QStringLiteral("TL-Type"), "tlType");
    if (isGevInterface()) {
        tip += separator() + tableRow(QStringLiteral("IP"), "gevInterfaceIp") +
               tableRow(QStringLiteral("Subnet"), "gevInterfaceSubnet") +
               tableRow(QStringLiteral("Gateway"), "gevInterfaceGateway");
    }
    return tip + QStringLiteral("</table></html>");
}

QString ModuleTreeItem::deviceToolTip() const
{
    // Status 1 with the text "abc" becomes "1 (abc)". The result is a QString, so tableRow shows
    // it as a value and escapes it.
    const QString access = QStringLiteral("%1 (%2)").arg(
        QString::number(json_.value(QLatin1String("accessStatus")).toInt()), text(json_, "accessStatusString"));
    QString tip = tr("<html><h3>Device</h3><table>") + tableRow(QStringLiteral("ID"), "id") +
                  tableRow(QStringLiteral("Model"), "model") + tableRow(QStringLiteral("Name"), "displayName") +
                  tableRow(QStringLiteral("Serial"), "serialnumber") +
                  tableRow(QStringLiteral("User-Defined-Name"), "userDefinedName") +
                  tableRow(QStringLiteral("Vendor"), "vendor") + tableRow(QStringLiteral("Version"), "version") +
                  tableRow(QStringLiteral("Access-Status"), access);
    // Warnings are collected apart from the rows because they are headings that belong after the
    // closing table tag.
    QString warnings;
    auto warn = [&](const QString& warning) {
        if (!warnings.isEmpty())
            warnings += QStringLiteral("<br />");
        warnings += warning;
    };
    if (isGevDevice()) {
        tip += separator() + tableRow(QStringLiteral("IP"), "gevDeviceIp") +
               tableRow(QStringLiteral("Subnet"), "gevDeviceSubnet") +
               tableRow(QStringLiteral("Gateway"), "gevDeviceGateway");
        if (isGevIpInvalid()) {
            tip += separator();
            warn(QStringLiteral(
                "<h4 align=\"center\" style=\"color:red\">Warning: IP is not in interface subnet!</h4>"));
        }
    }
    // Disconnected takes precedence over reconnected, as in the model's icon choice. An invalid IP
    // warning can stand beside either, whereas the icon shows just one state.
    if (isDisconnected())
        warn(QStringLiteral("<h4 align=\"center\" style=\"color:red\">Warning: Device is disconnected!</h4>"));
    else if (isReconnected())
        warn(QStringLiteral("<h4 align=\"center\" style=\"color:orange\">Connection recovered!</h4>"));
    return tip + QStringLiteral("</table>") + warnings + QStringLiteral("</html>");
}

QVariant ModuleTreeItem::toolTip() const
{
    const QString kind = type();
    if (kind == QLatin1String("tl"))
        return transportLayerToolTip();
    if (kind == QLatin1String("interface"))
        return interfaceToolTip();
    if (kind == kDevice)
        return deviceToolTip();
    return {};
}
