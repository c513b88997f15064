// SPDX-License-Identifier: MIT
// The flag model on flag parts as they stand in real nodelists: the split
// into flags and values, what each is, the mail hours, continuous mail and
// the internet endpoints.
#include "nodelist/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each flag of a flag part as "text=what", what being the group letter:
// k known flag, p pattern, u user flag, U old user form, m misplaced user
// flag, ? unknown.
std::string described(std::string_view flag_part) {
    std::string out;
    for (const NodelistFlag& flag : split_flags(flag_part)) {
        if (!out.empty()) out += ' ';
        out += std::string(flag.text) + "=";
        out += flag.old_user_form    ? "U"
               : flag.misplaced_user ? "m"
               : flag.user           ? "u"
               : flag.pattern        ? "p"
               : flag.known()        ? "k"
                                     : "?";
    }
    return out;
}

TEST(FlagModel, SplitsRealFlagParts) {
    struct Case {
        const char* flags;
        const char* expected;
    };
    const Case cases[] = {
        // 2:2/0 of z2daily.067-like lines; values stay with their flag.
        {"CM,XX,INA:bbs.darkrealms.ca,IBN,ITN,PING,TRACE",
         "CM=k XX=k INA:bbs.darkrealms.ca=k IBN=k ITN=k PING=k TRACE=k"},
        {"H16,V34,VFC,V32T,XA,CM,INA:ftsc.bnbbbs.net,IBN:24555,IFC,ITN:60177",
         "H16=k V34=k VFC=k V32T=k XA=k CM=k INA:ftsc.bnbbbs.net=k IBN:24555=k IFC=k "
         "ITN:60177=k"},
        // User flags after U, an unknown flag, an empty flag left out.
        {"IBN,INA:f0.n46.happy.kiev.ua,IMI:fnet@gul.kiev.ua,MO,XA,CM,PING,U,DO4:binkp.net,,NEC",
         "IBN=k INA:f0.n46.happy.kiev.ua=k IMI:fnet@gul.kiev.ua=k MO=k XA=k CM=k PING=k U=k "
         "DO4:binkp.net=u NEC=u"},
        // Old forms, the old user form, a user flag before U, unknown flags.
        {"CM,BND,TEL,TELNET,VMD,TCP,UNEC,NEC,BEER,TZZ",
         "CM=k BND=k TEL=k TELNET=k VMD=k TCP=k UNEC=U NEC=m BEER=? TZZ=?"},
        // Patterns: mail hours, mail periods, gateways; case aside for names.
        {"Txa,TAB,#09,!20,#02#09,GUUCP,V32b,V42B,ibn",
         "Txa=p TAB=p #09=p !20=p #02#09=p GUUCP=p V32b=k V42B=k ibn=k"},
    };
    for (const Case& c : cases) EXPECT_EQ(described(c.flags), c.expected) << c.flags;

    const auto flags = split_flags("IBN:24556,INA:host.example");
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0].name, "IBN");
    EXPECT_EQ(flags[0].value, "24556");
    EXPECT_TRUE(flags[0].has_value);
    EXPECT_EQ(flags[1].value, "host.example");
    EXPECT_EQ(flag_part_of(",1,N,L,S,-Unpublished-,300,CM,IBN\r\n"), "CM,IBN");
    EXPECT_EQ(flag_part_of(",1,N,L,S,-Unpublished-"), "");
}

TEST(FlagModel, MeaningsInPlainWords) {
    struct Case {
        const char* flag;
        const char* meaning;
    };
    const Case cases[] = {
        {"IBN:24556", "binkp over the internet"},
        {"TXA", "online from 23:00 to 00:00 UTC"},
        {"Tab", "online from 00:30 to 01:30 UTC"},
        {"#09", "takes mail in the zone mail hour at 09:00 UTC"},
        {"GUUCP", "gateway to UUCP"},
        {"BND", "binkp (old form); now IBN"},
        {"UNEC", "net echomail coordinator (old form of U,NEC)"},
        {"TRACE", "answers TRACE netmail on its way"},
        {"TEL", "telnet (old form); now ITN"},
        {"TZZ", "unknown flag"},
    };
    for (const Case& c : cases) {
        const auto flags = split_flags(c.flag);
        ASSERT_EQ(flags.size(), 1u) << c.flag;
        EXPECT_EQ(flag_meaning(flags[0]), c.meaning) << c.flag;
    }
    EXPECT_EQ(flag_meaning(split_flags("U,XYZ")[1]), "user flag");
    EXPECT_EQ(flag_meaning(split_flags("U,IBN")[1]), "binkp over the internet (after U)");
}

// The faults of reading a T anywhere or CM as a substring: each flag part
// with the window it gives in UTC, and whether it means continuous mail.
TEST(FlagModel, MailHoursAndContinuousMail) {
    struct Case {
        const char* flags;
        const char* window; // "hh:mm-hh:mm", or "" for none
        bool continuous;
    };
    const Case cases[] = {
        {"CM,XX,PING,TRACE", "", true},
        {"XA,TRACE", "", false}, // not 17:00-00:00
        {"XA,TEL", "", false},   // not 04:00-11:00
        {"XA,TZZ", "", false},
        {"XA,Txa", "23:30-00:30", false},
        {"XA,TXA", "23:00-00:00", false},
        {"ICM,XX,INA:bbs.outpostbbs.net,IBN,TRACE", "", true},
        {"CMX,XA", "", false},
        {"Tab,XA", "00:30-01:30", false},
        {"XA,TA", "", false},
        {"XA,TABC", "", false},
        {"U,TUd", "20:00-03:30", false}, // once a user flag, still the hours
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const auto window = mail_hours_window(c.flags, 0);
        std::string text;
        if (window) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%02d:%02d-%02d:%02d", window->start.hour,
                          window->start.minutes, window->end.hour, window->end.minutes);
            text = buffer;
        }
        EXPECT_EQ(text, c.window);
        EXPECT_EQ(takes_continuous_mail(c.flags), c.continuous);
    }
    // The design's conversion of the letters: shifted hours wrap around the day.
    const auto shifted = mail_hours_window("Txa", 3);
    ASSERT_TRUE(shifted);
    EXPECT_EQ(shifted->start.of_day(), 2 * 60 + 30);
    EXPECT_EQ(shifted->end.of_day(), 3 * 60 + 30);
    EXPECT_EQ(mail_hours_window("Tab", -2)->start.of_day(), 22 * 60 + 30);
}

std::string endpoints_of(const char* line) {
    std::string out;
    const EntryEndpoints found = entry_endpoints(line);
    for (const Endpoint& e : found.endpoints) {
        if (!out.empty()) out += ' ';
        out += e.protocol + "=" + e.text();
    }
    if (found.no_incoming_ipv4) out += " INO4";
    return out;
}

TEST(FlagModel, EndpointsOfRealLines) {
    struct Case {
        const char* line;
        const char* endpoints;
    };
    const Case cases[] = {
        {",19,FTSC_Administrator,Groton_CT,Andrew_Leary,1-860-446-6118,33600,H16,V34,XA,CM,"
         "INA:ftsc.bnbbbs.net,IBN:24555,IFC,ITN:60177,PING,TRACE",
         "binkp=ftsc.bnbbbs.net:24555 ifcico=ftsc.bnbbbs.net:60179 telnet=ftsc.bnbbbs.net:60177"},
        // Every INA host, in line order, for every flag without a host.
        {"Region,40,Israel,IL,Avshalom_Donskoi,-Unpublished-,300,CM,MO,IBN,INA:fido.vbd.su,"
         "INA:2992.mooo.com",
         "binkp=fido.vbd.su:24554 binkp=2992.mooo.com:24554"},
        {"Hub,102,nodelist.grumbler.org,Ekaterinburg,Stas_Degteff,-Unpublished-,300,MO,MN,IBN,"
         "IBN:443,INA:binkd.node.grumbler.org,INA:binkp.vashadmin.su,PING",
         "binkp=binkd.node.grumbler.org:24554 binkp=binkp.vashadmin.su:24554 "
         "binkp=binkd.node.grumbler.org:443 binkp=binkp.vashadmin.su:443"},
        // The flag's own host wins over INA; host:port in the flag.
        {",100,Shenks_Express,Virginia_Beach_VA,Carol_Shenkenberger,-Unpublished-,300,XX,CM,"
         "INA:shenks.synchro.net,IBN:shenksxp.dyndns.org,ITN:24",
         "binkp=shenksxp.dyndns.org:24554 telnet=shenks.synchro.net:24"},
        {"Host,105,Awesome_Net,Portland_Or,Rick_Smith,-Unpublished-,300,CM,"
         "IBN:hub.awesomenet.us:24556",
         "binkp=hub.awesomenet.us:24556"},
        {",301,Insult2Injury,Medicine_Hat_AB,Brandon_Moore,-Unpublished-,300,MO,CM,XX,"
         "INA:i2ibbs.ddns.net,IBN:24569,INO4",
         "binkp=i2ibbs.ddns.net:24569 INO4"},
        // IPv6 literals in brackets, with and without a port.
        {",1,V6,L,S,-Unpublished-,300,CM,IBN:[2001:db8::1]:24556,IFC:[2001:db8::2],"
         "INA:[2001:db8::3],ITN",
         "binkp=[2001:db8::1]:24556 ifcico=[2001:db8::2]:60179 telnet=[2001:db8::3]:23"},
        // The system name as host; the phone's 000-a-b-c-d; nothing known.
        {",2,bbs.example.org,L,S,-Unpublished-,300,CM,IBN,IVM:3142",
         "binkp=bbs.example.org:24554 vmodem=bbs.example.org:3142"},
        {",3,My_BBS,L,S,000-192-0-2-7,300,CM,IFT", "ftp=192.0.2.7:21"},
        // 000-0-0-0-0 is the lists' way of writing no number at all.
        {",304,Manic_Modem_BBS,Union_KY,John_Cameron,000-0-0-0-0,300,MO,CM,TCP,IFC,TEL,VMP,BND,"
         "ITN:Manic-modem.com",
         "ifcico=:60179 telnet=Manic-modem.com:23"},
        {",3,My_BBS,L,S,000-192-0-2-999,300,CM,IFT", "ftp=:21"},
        {",4,My_BBS,L,S,-Unpublished-,300,CM,IBN", "binkp=:24554"},
        // An INA with a port (not allowed there) still names the host.
        {",5,X,L,S,-Unpublished-,300,CM,INA:cscnet1.net:24554,IBN", "binkp=cscnet1.net:24554"},
        // Old forms give no endpoints; a connection flag after U still does.
        {",6,X,L,S,-Unpublished-,300,CM,BND,TEL", ""},
        {",6,X,L,S,-Unpublished-,300,CM,U,NEC,IBN:x.example", "binkp=x.example:24554"},
        {",7,X,L,S,-Unpublished-,300,CM,XA,V34", ""},
        // A malformed port: the flag still names binkp, at its default port.
        {",8,X,L,S,-Unpublished-,300,CM,INA:a.example,IBN:99999", "binkp=a.example:24554"},
    };
    for (const Case& c : cases) EXPECT_EQ(endpoints_of(c.line), c.endpoints) << c.line;
}

TEST(FlagModel, EndpointValues) {
    struct Case {
        const char* value;
        bool ok;
        const char* host;
        int port; // 0: none
    };
    const Case cases[] = {
        {"", true, "", 0},
        {"24556", true, "", 24556},
        {"host.example", true, "host.example", 0},
        {"host.example:24556", true, "host.example", 24556},
        {"[2001:db8::1]", true, "2001:db8::1", 0},
        {"[2001:db8::1]:1", true, "2001:db8::1", 1},
        {"2001:db8::1", true, "2001:db8::1", 0},
        {"0", false, "", 0},
        {"65536", false, "", 0},
        {"host:port", false, "", 0},
        {"[2001:db8::1", false, "", 0},
        {"[nonsense]:24554", false, "", 0},
        {"user@host", false, "", 0},
        {"-pipe", false, "", 0}, // never an option in a mailer's configuration
        {".example", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EndpointValue value;
        ASSERT_EQ(parse_endpoint_value(c.value, value), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(value.host, c.host);
        EXPECT_EQ(value.port.value_or(0), c.port);
    }
}

} // namespace
