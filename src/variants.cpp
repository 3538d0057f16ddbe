// The variant records of one chromosome item, and what the program reads of a record.
#include "variants.h"

#include "errors.h"

#include <htslib/bgzf.h>

#include <climits>
#include <cstdio>
#include <string>

namespace tx {
namespace {

constexpr int unpackLevel = BCF_UN_STR | BCF_UN_FLT;

void warnRecordError(const bcf1_t& record) {
    std::fprintf(stderr, "error reading variant record, errcode:%d\n", record.errcode);
}

[[noreturn]] void stopNoIndex(const VcfReader& reader) {
    stopRun("index not found for VCF file:" + reader.fname, 2);
}

[[noreturn]] void stopReadError(const VcfReader& reader) {
    stopRun("error reading variant record from VCF file:" + reader.fname, 2);
}

// htslib's iterators read and seek a BGZF stream. A plain or gzip text file
// has none (its htsFile holds another kind of handle), so no index can serve
// it; htslib's own sam_itr_next makes the same test.
void requireBgzf(const VcfReader& reader) {
    const htsFile& file = *reader.hts;
    if (!file.is_bgzf || file.format.compression != bgzf)
        stopRun("VCF file is not BGZF-compressed, so it cannot be read through an index:" +
                    reader.fname,
                2);
}

// True once the BGZF stream has met damaged data. htslib does not always say
// so in its read results: its text line reader passes over a block that fails
// to decompress and splices the lines around it, and its iterators may then
// end the region as if it were complete. The flag is sticky.
bool streamFailed(const VcfReader& reader) {
    const htsFile& file = *reader.hts;
    return file.is_bgzf && file.fp.bgzf != nullptr && file.fp.bgzf->errcode != 0;
}

// The contig part of an item: the text before its first ":".
std::string contigName(const std::string& chrom) {
    return chrom.substr(0, chrom.find(':'));
}

void readWholeFile(VcfReader& reader, const RecordConsumer& consume) {
    const hts::Api& h = hts::api();
    bcf1_t* c = reader.c.get();
    int result;
    bool damaged = false;
    while ((result = h.bcf_read(reader.hts.get(), reader.header.hdr.get(), c)) == 0) {
        if (streamFailed(reader)) {
            damaged = true;
            break;
        }
        h.bcf_unpack(c, unpackLevel);
        consume(*c);
    }
    // htslib's text reader passes over a block that fails to decompress and
    // gives the line spliced across the gap as a record: the file is damaged,
    // and that record, not one of the file's own, is neither handed out nor shown.
    if (damaged) stopReadError(reader);
    // A read error (below -1) ends the loop, so a damaged file cannot keep it
    // going, and is fatal like a record error: htslib often leaves no errcode
    // for it (a truncated BCF), and ending quietly would lose the rest of the file.
    if (c->errcode > BCF_ERR_CTG_UNDEF || result < -1) {
        warnRecordError(*c);
        KString text;
        if (h.vcf_format(reader.header.hdr.get(), c, &text.s) != 0)
            throw UnhandledError("could not format the last variant record", kind::value);
        std::string line(text.s.s ? text.s.s : "", text.s.l);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        stopRun("last read variant:" + line, 2);
    }
    if (streamFailed(reader)) stopReadError(reader);
}

// "CHROM:POS" of a VCF data line, from its first two columns. vcf_parse
// splits the line in place, so a column may end at a NUL instead of a tab.
std::string linePosition(const kstring_t& line) {
    std::string text(line.s ? line.s : "", line.l);
    const char separators[] = {'\t', '\0'};
    const std::string_view seps(separators, 2);
    size_t tab = text.find_first_of(seps);
    if (tab == std::string::npos) return text;
    size_t next = text.find_first_of(seps, tab + 1);
    return text.substr(0, tab) + ":" +
           text.substr(tab + 1, next == std::string::npos ? next : next - tab - 1);
}

// Region bounds as htslib reads the item; an item it cannot parse leaves 0, 0.
void parseRegion(const std::string& chrom, hts_pos_t& begin, hts_pos_t& end) {
    int parsedBegin = 0, parsedEnd = 0;
    hts::api().hts_parse_reg(chrom.c_str(), &parsedBegin, &parsedEnd);
    begin = parsedBegin;
    end = parsedEnd;
}

void readTabixRegion(VcfReader& reader, const std::string& chrom, const RecordConsumer& consume) {
    const hts::Api& h = hts::api();
    requireBgzf(reader);
    if (!reader.tidx) reader.tidx.reset(h.tbx_index_load(reader.fname.c_str()));
    if (!reader.tidx) stopNoIndex(reader);
    hts_pos_t begin = 0, end = 0;
    parseRegion(chrom, begin, end);
    int tid = h.tbx_name2id(reader.tidx.get(), contigName(chrom).c_str());
    bcf1_t* c = reader.c.get();
    int64_t last = 0;
    {
        // Declared first so that it is freed after the iterator is destroyed.
        KString line;
        HtsItrPtr iterator(h.hts_itr_query(reader.tidx->idx, tid, begin, end, h.tbx_readrec));
        while ((last = h.hts_itr_next(reader.hts->fp.bgzf, iterator.get(), &line.s,
                                      reader.tidx.get())) > 0) {
            if (streamFailed(reader)) break;
            int parsed = h.vcf_parse(&line.s, reader.header.hdr.get(), c);
            if (parsed > 0) break;
            if (parsed < 0) {
                // A half-parsed record must not be counted; name the line and go on.
                std::fprintf(stderr, "warning: could not parse the VCF line at %s, skipped\n",
                             linePosition(line.s).c_str());
                continue;
            }
            h.bcf_unpack(c, unpackLevel);
            consume(*c);
        }
    }
    // Below -1 is a read error, not the end of the region: a damaged block,
    // or a line that the index reader cannot place, such as a blank line
    // (after which the iterator gives nothing more of the region).
    if (last < -1 || streamFailed(reader)) stopReadError(reader);
    if (c->errcode != 0) warnRecordError(*c);
}

void readCsiRegion(VcfReader& reader, const std::string& chrom, const RecordConsumer& consume) {
    const hts::Api& h = hts::api();
    requireBgzf(reader);
    if (!reader.bidx) reader.bidx.reset(h.hts_idx_load(reader.fname.c_str(), HTS_FMT_CSI));
    if (!reader.bidx) stopNoIndex(reader);
    hts_pos_t begin = 0, end = 0;
    parseRegion(chrom, begin, end);
    int tid = h.bcf_hdr_id2int(reader.header.hdr.get(), BCF_DT_CTG, contigName(chrom).c_str());
    bcf1_t* c = reader.c.get();
    int64_t last = 0;
    {
        HtsItrPtr iterator(h.hts_itr_query(reader.bidx.get(), tid, begin, end, h.bcf_readrec));
        while ((last = h.hts_itr_next(reader.hts->fp.bgzf, iterator.get(), c, nullptr)) >= 0) {
            if (streamFailed(reader)) break;
            h.bcf_unpack(c, unpackLevel);
            if (h.bcf_subset_format(reader.header.hdr.get(), c) != 0) {
                std::fprintf(stderr, "error subsetting the samples of a BCF record\n");
                break;
            }
            consume(*c);
        }
    }
    if (last > 0) stopRun("an error occurred while parsing the BCF file", 2);
    if (last < -1 || streamFailed(reader)) stopReadError(reader);
    if (c->errcode != 0) warnRecordError(*c);
}

} // namespace

void query(VcfReader& reader, const std::string& chrom, const RecordConsumer& consume) {
    if (chrom == "-3" || chrom == "*") {
        readWholeFile(reader, consume);
    } else if (reader.hts->format.format == vcf) {
        readTabixRegion(reader, chrom, consume);
    } else {
        readCsiRegion(reader, chrom, consume);
    }
}

} // namespace tx
