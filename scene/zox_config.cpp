// The XML scene reader: the camera elements of a scene file, through pugixml.
#include <zox/scene.h>

#include "foundation/regular_file.h"

#include <pugixml.hpp>

#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Every failing parser call is logged in one format: where, what, the parser's
// result code and the call that was made.
void log_call_failure(int line, const char* what, unsigned code, const char* call) {
    zox_logger::logger.log_msg("%s:%d  HRCALL Failed: %s\n  0x%.8x = %s\n", "zox_config", line, what, code, call);
}
#define LOG_CALL_FAILURE(what, code, call) log_call_failure(__LINE__, what, unsigned(code), call)

// Zero-terminated UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(const unsigned short* s) {
    std::string out;
    if (!s) return out;
    for (; *s; ++s) {
        unsigned long c = *s;
        if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks the nodes below `node` in document order without recursion: files nest
// elements as deep as they like, and the stack would not.
void append_text(const pugi::xml_node& node, std::string& out) {
    pugi::xml_node c = node.first_child();
    while (c) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
        if (c.type() == pugi::node_element && c.first_child()) {
            c = c.first_child();
            continue;
        }
        while (!c.next_sibling() && c.parent() != node) c = c.parent();
        c = c.next_sibling();
    }
}

// The text of a node as the DOM gives it: the text of every text and CDATA
// node below it, in document order, without leading and trailing white space.
std::string node_text(const pugi::xml_node& node) {
    std::string t;
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
        t = node.value();
    else
        append_text(node, t);
    size_t b = 0, e = t.size();
    while (b < e && is_xml_space(t[b])) ++b;
    while (e > b && is_xml_space(t[e - 1])) --e;
    return t.substr(b, e - b);
}

// Leading white space skipped, the longest decimal prefix taken, 0 when there
// is none; always with the C locale's decimal point, whatever the application
// set with setlocale.
float to_number(const std::string& text) {
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (c_locale) return float(strtod_l(text.c_str(), nullptr, c_locale));
    return float(std::strtod(text.c_str(), nullptr));
}

}  // namespace

zox_xmlconfig::zox_xmlconfig() : pXMLDom(nullptr) {}

zox_xmlconfig::zox_xmlconfig(const unsigned short* path) : pXMLDom(nullptr) { parse_xmlconfig(path); }

zox_xmlconfig::~zox_xmlconfig() { release(); }

void zox_xmlconfig::release() {
    delete pXMLDom;
    pXMLDom = nullptr;
    bstr.clear();
    bstr.shrink_to_fit();
    var.clear();
    var.shrink_to_fit();
}

pugi::xml_document* zox_xmlconfig::dom_from_parser() {
    pugi::xml_document* doc = new (std::nothrow) pugi::xml_document();
    if (!doc)
        LOG_CALL_FAILURE("Create a new DOMDocument", pugi::status_out_of_memory,
                         "new (std::nothrow) pugi::xml_document()");
    return doc;
}

void zox_xmlconfig::report_parse_error(const char* reason, const char* format, ...) {
    char msg[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(msg, sizeof msg, format, args);
    va_end(args);
    zox_logger::logger.log_msg("%s %s\n", msg, reason);
    release();
}

bool zox_xmlconfig::parse_xmlconfig(const unsigned short* path) {
    const std::string name = utf8_from_utf16(path);
    return parse_xmlconfig(name.c_str());
}

namespace {

// A scene file is a few kilobytes; one of more than this is not one.
constexpr size_t MAX_XML_BYTES = size_t(64) << 20;

// The whole file; false (with text empty) on a read error, or when it is
// larger than MAX_XML_BYTES (text then not empty).
bool read_whole(int fd, std::string* text) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            text->clear();
            return false;
        }
        if (text->size() + size_t(n) > MAX_XML_BYTES) return false;
        text->append(buf, size_t(n));
    }
}

// The first entity reference in s that is not one of XML's five or a
// character reference, or a '&' that begins none; empty when there is none.
std::string bad_reference(const char* s) {
    for (const char* p = std::strchr(s, '&'); p; p = std::strchr(p + 1, '&')) {
        const char* end = std::strchr(p, ';');
        const std::string name = end ? std::string(p + 1, end) : std::string();
        if (name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot") continue;
        if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const size_t digits = std::strspn(name.c_str() + (hex ? 2 : 1),
                                              hex ? "0123456789abcdefABCDEF" : "0123456789");
            if (digits > 0 && digits == name.size() - (hex ? 2 : 1)) continue;
        }
        return end && !name.empty() ? "&" + name + ";" : "&";
    }
    return std::string();
}

// Walks the whole tree without recursion (a file may nest elements to any
// depth), stopping at the first fault.
struct fault_finder : pugi::xml_tree_walker {
    std::string fault;
    bool for_each(pugi::xml_node& n) override {
        if (n.type() == pugi::node_pcdata) {
            const std::string bad = bad_reference(n.value());
            if (!bad.empty()) fault = bad == "&" ? "unescaped & in text" : "undeclared entity " + bad;
        } else if (n.type() == pugi::node_element) {
            for (pugi::xml_attribute a = n.first_attribute(); a && fault.empty(); a = a.next_attribute()) {
                for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute())
                    if (std::strcmp(a.name(), b.name()) == 0) {
                        fault = std::string("duplicate attribute ") + a.name() + " of <" + n.name() + ">";
                        break;
                    }
                const std::string bad = fault.empty() ? bad_reference(a.value()) : std::string();
                if (!bad.empty()) fault = bad == "&" ? "unescaped & in an attribute" : "undeclared entity " + bad;
            }
        }
        return fault.empty();
    }
};

// Why the text is not well-formed XML where the parser would let it pass: a
// second root element, text outside the root, an attribute given twice, an
// entity that is not one of XML's five (entities declared in the file are
// refused too, not expanded). Empty when there is nothing of the kind (the
// parser itself reports the rest).
std::string well_formedness_fault(const std::string& text) {
    pugi::xml_document doc;
    const unsigned options = (pugi::parse_default | pugi::parse_fragment) & ~pugi::parse_escapes;
    if (!doc.load_buffer(text.data(), text.size(), options, pugi::encoding_auto)) return std::string();
    int roots = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && ++roots > 1) return "more than one root element";
        if (n.type() == pugi::node_pcdata) return "text outside the root element";
    }
    fault_finder finder;
    doc.traverse(finder);
    return finder.fault;
}

}  // namespace

bool zox_xmlconfig::parse_xmlconfig(const char* path) {
    // A document held from an earlier call would otherwise be lost.
    release();
    pXMLDom = dom_from_parser();
    if (!pXMLDom) {
        release();
        return false;
    }
    var = path ? path : "";
    // Only a regular file is read, opened without blocking: a directory is no
    // file, a pipe would block the read, a device never end.
    bool not_regular = false;
    const int fd = zox_files::open_regular(var.c_str(), &not_regular);
    if (fd < 0) {
        pugi::xml_parse_result failed;
        failed.status = not_regular ? pugi::status_io_error : pugi::status_file_not_found;
        report_parse_error(failed.description(), "parse_xmlconfig(): can't load %s.", var.c_str());
        return false;
    }
    std::string text;
    const bool read = read_whole(fd, &text);
    close(fd);
    if (!read) {
        pugi::xml_parse_result failed;
        failed.status = text.empty() ? pugi::status_io_error : pugi::status_out_of_memory;
        report_parse_error(failed.description(), "parse_xmlconfig(): can't load %s.", var.c_str());
        return false;
    }
    // The parser accepts more than XML allows; what a standard parser refuses
    // is refused here too, with its reason.
    const std::string fault = well_formedness_fault(text);
    if (!fault.empty()) {
        report_parse_error(fault.c_str(), "parse_xmlconfig(): can't load %s.", var.c_str());
        return false;
    }
    // The default options keep no white-space-only text, no comments and no
    // DOCTYPE; pugixml never validates and never reads an external entity.
    const pugi::xml_parse_result r = pXMLDom->load_buffer(text.data(), text.size(), pugi::parse_default,
                                                          pugi::encoding_auto);
    if (r) return true;
    if (r.status == pugi::status_out_of_memory || r.status == pugi::status_internal_error) {
        LOG_CALL_FAILURE("dom->load()", r.status,
                         "pXMLDom->load_buffer(text.data(), text.size(), pugi::parse_default)");
        release();
        return false;
    }
    char reason[160];
    std::snprintf(reason, sizeof reason, "%s at byte offset %lld", r.description(), static_cast<long long>(r.offset));
    report_parse_error(reason, "parse_xmlconfig(): can't load %s.", var.c_str());
    return false;
}

bool zox_xmlconfig::get_point(const pugi::xml_node& node, zox_point& p) {
    pugi::xml_node child[3];
    int n = 0;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (n == 3) return false;
        child[n++] = c;
    }
    if (n != 3) return false;
    for (unsigned i = 0; i < 3; ++i) {
        bstr = node_text(child[i]);
        p[i] = to_number(bstr);
    }
    return true;
}

bool zox_xmlconfig::get_camera(zox_camera& camera) {
    if (!pXMLDom) {
        zox_logger::logger.log_msg("config file not initialized");
        return false;
    }
    bstr = "//scene/camera/*";
    pugi::xpath_node_set nodes;
    try {
        if (!pXMLDom->select_node("//scene/camera")) {
            zox_logger::logger.log_msg("get_camera(): the file has no //scene/camera element");
            return false;
        }
        nodes = pXMLDom->select_nodes(bstr.c_str());
    } catch (const std::bad_alloc&) {
        LOG_CALL_FAILURE("selectNodes ", pugi::status_out_of_memory, "pXMLDom->select_nodes(bstr.c_str())");
        return false;
    } catch (const std::exception&) {
        LOG_CALL_FAILURE("selectNodes ", pugi::status_internal_error, "pXMLDom->select_nodes(bstr.c_str())");
        return false;
    }
    nodes.sort();  // document order
    zox_logger::logger.log_note("Results from selectNodes:\n");

    zox_point target, up;
    for (const pugi::xpath_node& xn : nodes) {
        const pugi::xml_node node = xn.node();
        bstr = node.name();
        if (bstr == "type") {
            bstr = node_text(node);
            camera.camera_type = bstr == "CAM_AIR" ? CAM_AIR : bstr == "CAM_SEM_AIR" ? CAM_SEM_AIR : CAM_GROUND;
        } else if (bstr == "near") {
            camera.near_plane = to_number(node_text(node));
        } else if (bstr == "far") {
            camera.far_plane = to_number(node_text(node));
        } else if (bstr == "fovy") {
            camera.fovy = to_number(node_text(node));
        } else if (bstr == "position") {
            if (!get_point(node, camera.origin)) return false;
        } else if (bstr == "lookat") {
            if (!get_point(node, target)) return false;
            camera.z_axis = -camera.z_axis;
        } else if (bstr == "up") {
            if (!get_point(node, up)) return false;
            camera.lookat(target, up);
        }
    }
    return true;
}
