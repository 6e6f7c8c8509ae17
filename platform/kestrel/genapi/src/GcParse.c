#include "GcParse.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <limits.h>
#include <pthread.h>

GQuark kg_gc_parse_error_quark(void)
{
    return g_quark_from_static_string("kg-gc-parse-error-quark");
}

/* A POSIX mutex rather than GLib's, whose futexes ThreadSanitizer does not see. */
static pthread_mutex_t gc_parse = PTHREAD_MUTEX_INITIALIZER;

/* Set when the check's parse on this thread reaches the start of the document. */
static _Thread_local gboolean prolog_passed;

static void kg_prolog_start(void* user_data)
{
    prolog_passed = TRUE;
    /* Parsed without user data, the callbacks get libxml2's context; the rest is Aravis's. */
    xmlStopParser((xmlParserCtxtPtr)user_data);
}

static void kg_prolog_end(void* user_data)
{
    (void)user_data;
}

static void kg_prolog_element_start(void* user_data, const xmlChar* name, const xmlChar** attributes)
{
    (void)user_data;
    (void)name;
    (void)attributes;
}

static void kg_prolog_element_end(void* user_data, const xmlChar* name)
{
    (void)user_data;
    (void)name;
}

static void kg_prolog_characters(void* user_data, const xmlChar* text, int length)
{
    (void)user_data;
    (void)text;
    (void)length;
}

static void kg_prolog_message(void* user_data, const char* format, ...)
{
    (void)user_data;
    (void)format;
}

/* The callbacks Aravis's parser sets, and no others: libxml2 takes some decisions by which
 * ones are there, and this parse must decide as Aravis's will. */
static xmlSAXHandler prolog_handler = {
    .startDocument = kg_prolog_start,
    .endDocument = kg_prolog_end,
    .startElement = kg_prolog_element_start,
    .endElement = kg_prolog_element_end,
    .characters = kg_prolog_characters,
    .warning = kg_prolog_message,
    .error = kg_prolog_message,
    .fatalError = kg_prolog_message,
};

/* Runs libxml2 the way Aravis does, up to the start of the document, and refuses a text
 * that does not get there. */
static gboolean kg_prolog_reaches_document(const char* xml, int size, GError** error)
{
    prolog_passed = FALSE;
    xmlResetLastError();
    xmlSAXUserParseMemory(&prolog_handler, NULL, xml, size);
    if (prolog_passed)
        return TRUE;
    const xmlError* last = xmlGetLastError();
    g_set_error_literal(error, KG_GC_PARSE_ERROR, KG_GC_PARSE_ERROR_NOT_WELL_FORMED,
                        last != NULL && last->message != NULL ? last->message : "the document is empty");
    return FALSE;
}

ArvGc* kg_gc_parse(ArvDevice* device, const char* xml, size_t size, GError** error)
{
    if (size > INT_MAX) {
        g_set_error(error, KG_GC_PARSE_ERROR, KG_GC_PARSE_ERROR_TOO_LARGE, "%" G_GSIZE_FORMAT " bytes exceed %d", size,
                    INT_MAX);
        return NULL;
    }
    if (!kg_prolog_reaches_document(xml, (int)size, error))
        return NULL;
    pthread_mutex_lock(&gc_parse);
    ArvGc* gc = arv_gc_new(device, xml, size);
    pthread_mutex_unlock(&gc_parse);
    return gc;
}
