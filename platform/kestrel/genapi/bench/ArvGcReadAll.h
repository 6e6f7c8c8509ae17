// The baseline of the property-read benchmarks: the same reads straight on ArvGc, without
// our node map or C interface in between.
#pragma once

#include <arv.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace kestrel_genapi::bench {

// Every named feature node of the document, entries included, depth first.
inline std::vector<ArvGcFeatureNode*> ArvGcFeatureNodes(ArvGc* gc)
{
    // Borrowed pointers into the document; they are valid only as long as gc lives.
    std::vector<ArvGcFeatureNode*> nodes;
    std::vector<ArvDomNode*> stack{ARV_DOM_NODE(arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(gc)))};
    while (!stack.empty()) {
        ArvDomNode* at = stack.back();
        stack.pop_back();
        // Goes from last child to first, so that the first child ends on top of the stack and is
        // descended into next. Nodes are listed when their parent is scanned: for a root with
        // children A and B, where A holds A1, the result is B, A, A1.
        for (ArvDomNode* c = arv_dom_node_get_last_child(at); c; c = arv_dom_node_get_previous_sibling(c)) {
            // Property nodes, and text or comments that are no elements, are dropped together with
            // what is below them.
            if (ARV_IS_GC_PROPERTY_NODE(c) || !ARV_IS_DOM_ELEMENT(c))
                continue;
            if (ARV_IS_GC_FEATURE_NODE(c) && arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(c)))
                nodes.push_back(ARV_GC_FEATURE_NODE(c));
            // Pushed even when it was not listed, so that named features below an unnamed element
            // are still found.
            stack.push_back(c);
        }
    }
    return nodes;
}

// Reads every property a properties cache reads, and the value where it is readable.
inline void ReadEveryProperty(const std::vector<ArvGcFeatureNode*>& nodes)
{
    for (ArvGcFeatureNode* f : nodes) {
        // GLib wants the error to be null before a call that may set it, hence the g_clear_error
        // after the calls below; it frees the error and sets the pointer back to null.
        GError* error = nullptr;
        benchmark::DoNotOptimize(arv_gc_feature_node_get_name(f));
        benchmark::DoNotOptimize(arv_gc_feature_node_get_display_name(f));
        benchmark::DoNotOptimize(arv_gc_feature_node_get_description(f));
        benchmark::DoNotOptimize(arv_gc_feature_node_get_tooltip(f));
        benchmark::DoNotOptimize(arv_gc_feature_node_get_visibility(f));
        // The error is tested between the two calls, so the second is never made with an error
        // already set. A failure in either counts as not available.
        const bool available = arv_gc_feature_node_is_implemented(f, &error) && !error &&
                               arv_gc_feature_node_is_available(f, &error) && !error;
        g_clear_error(&error);
        benchmark::DoNotOptimize(arv_gc_feature_node_is_locked(f, &error));
        g_clear_error(&error);
        // Read before the availability check, so that unavailable nodes pay for it too, as they do
        // for the access status in the C interface run.
        const ArvGcAccessMode mode = arv_gc_feature_node_get_actual_access_mode(f);
        if (!available)
            continue;
        const bool readable = mode != ARV_GC_ACCESS_MODE_WO;
        if (ARV_IS_GC_ENUMERATION(f)) {
            // The list is only walked, not freed. Entries are also feature nodes of the document,
            // so they are read once here and again as nodes of their own.
            for (const GSList* e = arv_gc_enumeration_get_entries(ARV_GC_ENUMERATION(f)); e; e = e->next) {
                ArvGcFeatureNode* entry = ARV_GC_FEATURE_NODE(e->data);
                benchmark::DoNotOptimize(arv_gc_feature_node_get_name(entry));
                benchmark::DoNotOptimize(arv_gc_feature_node_get_display_name(entry));
                benchmark::DoNotOptimize(arv_gc_feature_node_is_available(entry, &error));
                g_clear_error(&error);
            }
            // The value is read last in each branch; its error is cleared at the end of the loop
            // body.
            if (readable)
                benchmark::DoNotOptimize(arv_gc_enumeration_get_int_value(ARV_GC_ENUMERATION(f), &error));
        } else if (ARV_IS_GC_INTEGER(f)) {
            ArvGcInteger* i = ARV_GC_INTEGER(f);
            benchmark::DoNotOptimize(arv_gc_integer_get_min(i, &error));
            g_clear_error(&error);
            benchmark::DoNotOptimize(arv_gc_integer_get_max(i, &error));
            g_clear_error(&error);
            benchmark::DoNotOptimize(arv_gc_integer_get_inc(i, &error));
            g_clear_error(&error);
            benchmark::DoNotOptimize(arv_gc_integer_get_unit(i));
            benchmark::DoNotOptimize(arv_gc_integer_get_representation(i));
            if (readable)
                benchmark::DoNotOptimize(arv_gc_integer_get_value(i, &error));
        } else if (ARV_IS_GC_FLOAT(f)) {
            ArvGcFloat* x = ARV_GC_FLOAT(f);
            benchmark::DoNotOptimize(arv_gc_float_get_min(x, &error));
            g_clear_error(&error);
            benchmark::DoNotOptimize(arv_gc_float_get_max(x, &error));
            g_clear_error(&error);
            benchmark::DoNotOptimize(arv_gc_float_get_inc(x, &error));
            g_clear_error(&error);
            benchmark::DoNotOptimize(arv_gc_float_get_unit(x));
            benchmark::DoNotOptimize(arv_gc_float_get_display_notation(x));
            benchmark::DoNotOptimize(arv_gc_float_get_display_precision(x));
            if (readable)
                benchmark::DoNotOptimize(arv_gc_float_get_value(x, &error));
        } else if (ARV_IS_GC_BOOLEAN(f) && readable) {
            benchmark::DoNotOptimize(arv_gc_boolean_get_value(ARV_GC_BOOLEAN(f), &error));
        } else if (ARV_IS_GC_STRING(f)) {
            benchmark::DoNotOptimize(arv_gc_string_get_max_length(ARV_GC_STRING(f), &error));
            g_clear_error(&error);
            if (readable)
                benchmark::DoNotOptimize(arv_gc_string_get_value(ARV_GC_STRING(f), &error));
        }
        // Frees an error left by the value read; the pointer is declared anew for the next node,
        // so it would be lost otherwise.
        g_clear_error(&error);
    }
}

}  // namespace kestrel_genapi::bench
