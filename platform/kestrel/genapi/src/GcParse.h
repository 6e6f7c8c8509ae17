/* The one way a description text reaches ArvGc's parser. Aravis keeps that parser's state
 * in a single static, which makes two faults ours to avoid: two parses at once corrupt each
 * other, and a document whose end libxml2 reports without ever reporting its start (a
 * prolog already broken: bad XML declaration or encoding) makes Aravis free the previous
 * parse's entity table a second time, corrupting the heap for whatever is parsed next. */
#ifndef KESTREL_GENAPI_GC_PARSE_H
#define KESTREL_GENAPI_GC_PARSE_H

#include <arv.h>

G_BEGIN_DECLS

#define KG_GC_PARSE_ERROR (kg_gc_parse_error_quark())
GQuark kg_gc_parse_error_quark(void);

typedef enum {
    KG_GC_PARSE_ERROR_NOT_WELL_FORMED, /* the message is the XML parser's own */
    KG_GC_PARSE_ERROR_TOO_LARGE,
} KgGcParseError;

/* ArvGc's document of the text, which must be followed by a NUL; NULL with the error set
 * for a text refused before parsing, NULL without an error where Aravis yields nothing. */
ArvGc* kg_gc_parse(ArvDevice* device, const char* xml, size_t size, GError** error);

G_END_DECLS

#endif
