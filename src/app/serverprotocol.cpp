/*
 * Builds the form requests sent to the web content system and cuts its replies apart. The request
 * builders fill the account fields from the running App, and post checks the App's site address
 * against the vendor's domain and sets the proxy before handing the form to the HTTP client. A
 * reply's fourth part is compared by passesCheck with a value recomputed from the App's login and
 * stored password digest.
 */
#include "serverprotocol.h"

#include "app.h"
#include "servicevalues.h"
#include "texthelpers.h"
#include "texts.h"

#include <QCryptographicHash>
#include <QUrl>

// Strips the action prefix only when it is present: "sa_set_zmazclanok" gives "in_get_zmazclanok",
// while "ping" gives "in_get_ping".
QString ServerActions::replyTag(const QString &action)
{
    const QString prefix = QString::fromLatin1(Prefix);
    return QString::fromLatin1(TagPrefix) + (action.startsWith(prefix) ? action.mid(prefix.size()) : action);
}

ServerReply ServerReply::parse(const QByteArray &content)
{
    return parse(QString::fromUtf8(content));
}

ServerReply ServerReply::parse(const QString &content)
{
    const QString sep = QString::fromLatin1(ServerSeparators::Part);
    QString parts[4];
    qsizetype from = 0;
    // At most four cuts: "t--'''--u--'''--p" gives tag t, part2 u, payload p and an empty check; a
    // text with no separator lands wholly in tag.
    for (int i = 0; i < 4; ++i) {
        const qsizetype at = content.indexOf(sep, from);
        if (at < 0) {
            parts[i] = content.mid(from);
            break;
        }
        parts[i] = content.mid(from, at - from);
        from = at + sep.size();
        if (i == 3)
            break; // text after a fourth separator belongs to no part
        if (from > content.size())
            break;
    }
    ServerReply r;
    r.tag = parts[0];
    r.part2 = parts[1];
    r.payload = parts[2];
    r.check = parts[3];
    return r;
}

bool ServerReply::passesCheck() const
{
    // False when no App exists, since there is then no account to compare with.
    return ModulF::removerovacka(check);
}

QStringList ServerReply::items() const
{
    // An empty payload gives one empty item, not an empty list.
    return payload.split(QString::fromLatin1(ServerSeparators::Item));
}

QString ServerReply::item(int index) const
{
    const QStringList all = items();
    // An index outside the list, negative included, reads as an empty string.
    return index >= 0 && index < all.size() ? all.at(index) : QString();
}

QString ModulF::replyCheckValue(const QString &login, const QString &passwordDigest)
{
    // The 32 hex digits of the login's UTF-8 MD5, with the digest appended unchanged.
    return doEnhex(QCryptographicHash::hash(login.toUtf8(), QCryptographicHash::Md5)) + passwordDigest;
}

bool ModulF::removerovacka(const QString &check, const QString &login, const QString &passwordDigest)
{
    return check == replyCheckValue(login, passwordDigest);
}

bool ModulF::removerovacka(const QString &check)
{
    if (!App::exists())
        return false;
    const App &app = App::instance();
    return removerovacka(check, app.xs_login, app.xs_heslo);
}

namespace ServerProtocol {

namespace {
struct Account {
    QString login, heslo, fullname;
};
// With no App the account is empty, so requests then carry empty meno, heslo and fullname.
Account account()
{
    if (!App::exists())
        return {};
    const App &app = App::instance();
    return {app.xs_login, app.xs_heslo, app.xs_fullname};
}
} // namespace

FormData listRequest(const QString &action, const QString &jazyk)
{
    const Account a = account();
    FormData form;
    form.set(QStringLiteral("meno"), a.login);
    form.set(QStringLiteral("heslo"), a.heslo);
    form.set(QStringLiteral("fullname"), a.fullname);
    form.set(QStringLiteral("jazyk"), jazyk);
    form.set(QStringLiteral("akcia"), action);
    return form;
}

FormData transferRequest(const QString &action, const TicketPair &ticket)
{
    const Account a = account();
    FormData form;
    // Both ticket fields go in only when both names are set, and they are set before the account
    // fields.
    if (ticket.isSet()) {
        form.set(ticket.name1, ticket.value1);
        form.set(ticket.name2, ticket.value2);
    }
    form.set(QStringLiteral("meno"), a.login);
    form.set(QStringLiteral("heslo"), a.heslo);
    form.set(QStringLiteral("akcia"), action);
    return form;
}

bool post(HttpClient &client, const FormData &form, QString *error)
{
    // Without an App the address is empty and has no http or https scheme, so it fails the domain
    // test and nothing is posted.
    const QString address = App::exists() ? App::instance().xs_adresa : QString();
    if (!isVendorAddress(address)) {
        client.abandon();
        if (error)
            *error = Texts::get("ServerProtocol.foreign_address",
                                "The site address is not one of the service's addresses; nothing was sent.");
        return false;
    }
    // The proxy is taken from the App at each post, so one left by an earlier post is replaced or
    // cleared.
    if (App::exists())
        client.setProxy(App::instance().xs_proxyaddress, App::instance().xs_proxyport);
    else
        client.clearProxy();
    client.post(QUrl(address), form);
    return true;
}

} // namespace ServerProtocol
