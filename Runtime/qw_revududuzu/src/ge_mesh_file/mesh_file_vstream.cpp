// The vertex-stream sub-chunk: the declaration (semantic names as string
// indices) and the stored data of every stream, with the smaller stored forms
// of positions, normals, tangents and the first texture coordinates.
//
// Stored data is always each stream's elements back to back; an interleaved
// stream is gathered and scattered at its in-memory stride.
#include "mesh_file_internal.h"
#include "ge_vertex_semantics.h"

#include "kr_assert.h"
#include "mt_array_conversions.h"
#include "mt_array_half_float.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace MeshFile
	{
		namespace
		{
			constexpr u32	kMaxStreams = 500;
			// The batch sizes follow from the scratch buffer: 320 vertices of three values, or 960
			// single values, are 3840 bytes at four bytes per value. Raising one without the
			// others can overrun the local arrays.
			constexpr u32	kBatchVertices = 320;		// three-component forms
			constexpr u32	kBatchValues = 960;			// one value at a time
			constexpr u32	kScratchBytes = 3840;

			enum EForm : u32
			{
				Form_Raw,
				Form_QuantizedPosition,		// U16 x 3 on the bounds <-> F32 x 3 in a 16-byte slot
				Form_Unorm16,				// U16 values <-> F32 values
				Form_HalfNormal,			// F16 x 3 <-> F32 x 3 in a 16-byte slot
				Form_Half,					// F16 values <-> F32 values
			};

			constexpr u32	kFormatShift = 2;
			constexpr u32	kFormatBits = 0x1C;

			u32		BaseType(u32 code) { return VertexStreamCode::FormatType(code); }
			// The base type occupies bits 2 to 4 of a code. Type 6 is inserted as 0x18 and type 2
			// as 0x08, while the component count, other flags and semantic stay unchanged.
			u32		WithBaseType(u32 code, u32 type) { return (code & ~kFormatBits) | (type << kFormatShift); }
			bool	IsSlotTriplet(u32 code) { return VertexStreamCode::ComponentCount(code) == 3 && VertexStreamCode::IsAligned(code); }
			// These are the semantics that have smaller stored forms: positions 1, normals 2,
			// tangents 3 and texture coordinates 5, as WriteVertexStream maps them to its format
			// choices.
			bool	IsSpecialOrdinal(u32 ordinal) { return ordinal == 1 || ordinal == 2 || ordinal == 3 || ordinal == 5; }

			// The stored form of a stored code.
			EForm	FormOf(u32 storedCode)
			{
				const u32	ordinal = VertexStreamCode::Semantic(storedCode);
				if (!IsSpecialOrdinal(ordinal))
					return Form_Raw;
				const u32	type = BaseType(storedCode);
				if (type == 2)
					return ordinal == 1 ? Form_QuantizedPosition : Form_Unorm16;
				if (type == 6)
					return ordinal == 2 ? Form_HalfNormal : Form_Half;
				return Form_Raw;
			}

			// Per component 1 / (max - min), 1 where that is not usable.
			void	QuantizeScales(const SChunkGeometryHeaderV2 &b, float outScale[3])
			{
				for (u32 k = 0; k < 3; ++k)
				{
					const float	range = b.m_BoundsMax[k] - b.m_BoundsMin[k];
					// A flat axis has a zero range. With scale 1 its coordinates quantise to 0,
					// which reads back as the minimum, and no division by zero takes place.
					outScale[k] = (range != 0.0f && std::isfinite(range)) ? 1.0f / range : 1.0f;
				}
			}

			u16		Quantize(float p, float mn, float s)
			{
				// Maps the bounds to 0..65536 and truncates. With bounds 0 to 2 the scale is 0.5,
				// so 1 becomes 32768, and 2 becomes 65536, which is capped at 65535 and reads back
				// as 2.
				const float	t = 65536.0f * (p * s - mn * s);
				// Written as a negated test so that a NaN also ends up as 0. Positions below the
				// minimum are clamped here, and those above the maximum on the next line.
				if (!(t > 0.0f))
					return 0;
				return t >= 65535.0f ? u16(65535) : u16(t);
			}

			// Reads `count` stored elements of a stream and writes them, converted,
			// at the in-memory stride.
			bool	ReadStreamData(CStreamReadOnly &stream, EForm form, u32 storedCode, u8 *dst, u32 stride, u32 count, const SChunkGeometryHeaderV2 *bounds)
			{
				alignas(16) u8		in[kScratchBytes];
				alignas(16) float	values[kBatchVertices * 4];
				const u32	storedSize = SVertexDeclaration::ElementSize(storedCode);
				const u32	components = VertexStreamCode::ComponentCount(storedCode);
				// When the memory layout equals the stored one, the whole stream is read in a
				// single call. Everything else goes through the scratch buffer in batches.
				if (form == Form_Raw && stride == storedSize)
					return ReadExact(stream, dst, u64(count) * storedSize);
				// Raw batches depend on the element size: 16-byte elements go 240 at a time. For
				// value forms the 960 values are shared out, so two-component coordinates go 480
				// vertices at a time.
				const u32	batch = form == Form_Raw ? kScratchBytes / storedSize
								  : (form == Form_QuantizedPosition || form == Form_HalfNormal) ? kBatchVertices
								  : kBatchValues / components;
				for (u32 first = 0; first < count; first += batch)
				{
					// The last batch takes what is left: 1000 vertices in batches of 320 end with
					// one of 40.
					const u32	n = count - first < batch ? count - first : batch;
					if (!ReadExact(stream, in, u64(n) * storedSize))
						return false;
					u8	*out = dst + u64(first) * stride;
					switch (form)
					{
					case Form_Raw:
						for (u32 i = 0; i < n; ++i)
							memcpy(out + u64(i) * stride, in + u64(i) * storedSize, storedSize);
						break;
					case Form_QuantizedPosition:
						for (u32 i = 0; i < n; ++i)
						{
							float	p[3];
							for (u32 k = 0; k < 3; ++k)
							{
								u16	q;
								memcpy(&q, in + i * 6 + k * 2, 2);
								// Undoes Quantize with the bounds of the geometry header. `bounds`
								// may be null for other forms; ReadVertexStream refuses this form
								// without them before getting here.
								const float	range = bounds->m_BoundsMax[k] - bounds->m_BoundsMin[k];
								p[k] = float(q) / 65535.0f * range + bounds->m_BoundsMin[k];
							}
							// Writes 12 bytes of the 16-byte slot; the last four keep whatever the
							// buffer already held.
							memcpy(out + u64(i) * stride, p, 12);
						}
						break;
					case Form_Unorm16:
					case Form_Half:
						if (form == Form_Unorm16)
							SIMD::Unorm16ToFloat(reinterpret_cast<const u16*>(in), values, n * components);
						else
							HalfFloat::ToFloatArray(reinterpret_cast<const u16*>(in), values, n * components);
						for (u32 i = 0; i < n; ++i)
							memcpy(out + u64(i) * stride, values + i * components, components * 4);
						break;
					case Form_HalfNormal:
						// The converted values are packed three to a normal, then spread over the
						// slots at the in-memory stride.
						HalfFloat::ToFloatArray(reinterpret_cast<const u16*>(in), values, n * 3);
						for (u32 i = 0; i < n; ++i)
							memcpy(out + u64(i) * stride, values + i * 3, 12);
						break;
					}
				}
				return true;
			}

			// Mirror of ReadStreamData: gathers elements at the in-memory stride, converts them
			// and writes them back to back. Batch limits and form cases must stay in step with the
			// reader.
			bool	WriteStreamData(CStream &stream, EForm form, u32 storedCode, const u8 *src, u32 stride, u32 count, const SChunkGeometryHeaderV2 &bounds)
			{
				alignas(16) u8		out[kScratchBytes];
				alignas(16) float	values[kBatchVertices * 4];
				const u32	storedSize = SVertexDeclaration::ElementSize(storedCode);
				const u32	components = VertexStreamCode::ComponentCount(storedCode);
				if (form == Form_Raw && stride == storedSize)
					return WriteExact(stream, src, u64(count) * storedSize);
				float	scale[3];
				QuantizeScales(bounds, scale);
				const u32	batch = form == Form_Raw ? kScratchBytes / storedSize
								  : (form == Form_QuantizedPosition || form == Form_HalfNormal) ? kBatchVertices
								  : kBatchValues / components;
				for (u32 first = 0; first < count; first += batch)
				{
					const u32	n = count - first < batch ? count - first : batch;
					const u8	*in = src + u64(first) * stride;
					switch (form)
					{
					case Form_Raw:
						for (u32 i = 0; i < n; ++i)
							memcpy(out + u64(i) * storedSize, in + u64(i) * stride, storedSize);
						break;
					case Form_QuantizedPosition:
						for (u32 i = 0; i < n; ++i)
						{
							float	p[3];
							memcpy(p, in + u64(i) * stride, 12);
							for (u32 k = 0; k < 3; ++k)
							{
								// Positions outside the bounds are clamped by Quantize, so the
								// bounds must enclose the mesh for its shape to survive.
								const u16	q = Quantize(p[k], bounds.m_BoundsMin[k], scale[k]);
								memcpy(out + i * 6 + k * 2, &q, 2);
							}
						}
						break;
					case Form_Unorm16:
					case Form_Half:
					case Form_HalfNormal:
					{
						// Values are first packed without the slot padding, because the array
						// conversions work on one contiguous run of n x c floats.
						const u32	c = form == Form_HalfNormal ? 3 : components;
						for (u32 i = 0; i < n; ++i)
							memcpy(values + i * c, in + u64(i) * stride, c * 4);
						if (form == Form_Unorm16)
							SIMD::FloatToUnorm16(values, reinterpret_cast<u16*>(out), n * c);
						else
							HalfFloat::FromFloatArray(values, reinterpret_cast<u16*>(out), n * c);
						break;
					}
					}
					if (!WriteExact(stream, out, u64(n) * storedSize))
						return false;
				}
				return true;
			}
		}

		//----------------------------------------------------------------------------

		bool	ReadVertexStream(CStreamReadOnly &stream, const SFileStringTable &strings, CMeshVStream &out, const SChunkGeometryHeaderV2 *bounds)
		{
			SChunkRawVStreamHeader	h;
			if (!ReadStruct(stream, h))
				return false;
			// The optional 16 bytes sit between header and codes and are read only to get past
			// them.
			if ((h.m_Flags & SChunkRawVStreamHeader::Flag_ExtraBlock) != 0)
			{
				u8	skipped[16];
				if (!ReadExact(stream, skipped, 16))
					return false;
			}
			// The code arrays below have a fixed size on the stack, so this test has to come
			// before the read that fills them.
			if (h.m_StreamCount >= kMaxStreams)
			{
				CLog::Log(LogLevel_Error, LogClass(), "vertex stream declares %u streams, at most %u are read", h.m_StreamCount, kMaxStreams - 1);
				return false;
			}
			if (!FitsInStream(stream, u64(h.m_StreamCount) * 4, "vertex stream codes"))
				return false;
			u32	stored[kMaxStreams];
			u32	memory[kMaxStreams];
			if (!ReadExact(stream, stored, u64(h.m_StreamCount) * 4))
				return false;
			u64	storedBytes = 0, memoryBytes = 0;
			for (u32 i = 0; i < h.m_StreamCount; ++i)
			{
				// In the file, the upper 24 bits of a code are an index into the string table and
				// the low byte is the format.
				const u32	nameIndex = stored[i] >> 8;
				if (nameIndex >= strings.Count())
				{
					CLog::Log(LogLevel_Error, LogClass(), "vertex stream name index %u is beyond the %u strings", nameIndex, strings.Count());
					return false;
				}
				// The name is turned into this process's ordinal, which replaces the string index
				// in the code. Ordinal 0 is refused, and one above 0xFFFFFF would not fit the 24
				// bits available.
				const u32	ordinal = VertexSemantics::FindOrAdd(strings.m_Strings[nameIndex]);
				if (ordinal == kInvalidIndex || ordinal == 0 || ordinal > 0xFFFFFF)
				{
					CLog::Log(LogLevel_Error, LogClass(), "vertex stream name \"%s\" cannot be registered", strings.m_Strings[nameIndex].Str());
					return false;
				}
				stored[i] = (ordinal << 8) | (stored[i] & 0xFF);
				// Streams are later found by semantic, so two with the same one would both be read
				// into the same target.
				for (u32 j = 0; j < i; ++j)
				{
					if (VertexStreamCode::Semantic(stored[j]) == ordinal)
					{
						CLog::Log(LogLevel_Error, LogClass(), "vertex stream \"%s\" is declared twice", strings.m_Strings[nameIndex].Str());
						return false;
					}
				}
				const EForm	form = FormOf(stored[i]);
				if ((form == Form_QuantizedPosition || form == Form_HalfNormal) && !IsSlotTriplet(stored[i]))
				{
					CLog::Log(LogLevel_Error, LogClass(), "vertex stream \"%s\" of stored code %02X needs three components in 16-byte slots",
							  strings.m_Strings[nameIndex].Str(), stored[i] & 0xFF);
					return false;
				}
				if (form == Form_QuantizedPosition && bounds == nullptr)
				{
					CLog::Log(LogLevel_Error, LogClass(), "quantized positions without bounds");
					return false;
				}
				// Converted forms live in memory as floats; raw streams keep their stored code.
				// U16 positions take 6 bytes in the file and 16 in memory.
				memory[i] = form == Form_Raw ? stored[i] : WithBaseType(stored[i], VertexStreamCode::kFormatFloat);
				storedBytes += u64(h.m_VertexCount) * SVertexDeclaration::ElementSize(stored[i]);
				memoryBytes += u64(h.m_VertexCount) * SVertexDeclaration::ElementSize(memory[i]);
			}
			if (h.m_DataBytes == 0)
			{
				CLog::Log(LogLevel_Error, LogClass(), "vertex stream holds no data");
				return false;
			}
			// The size in the header must equal the sum over the declared streams. Since data is
			// read stream by stream, a difference would shift whatever follows in the file.
			if (storedBytes != h.m_DataBytes)
			{
				CLog::Log(LogLevel_Error, LogClass(), "vertex stream data of %u bytes, its streams store %llu", h.m_DataBytes, (unsigned long long)storedBytes);
				return false;
			}
			if (!FitsInStream(stream, h.m_DataBytes, "vertex stream data"))
				return false;
			// Limits the memory a file can claim relative to the bytes it really stores. U16
			// positions stay well inside: 16 bytes per vertex against 4 x 6 + 16 = 40.
			if (memoryBytes > 4 * storedBytes + 16 * u64(h.m_VertexCount))
			{
				CLog::Log(LogLevel_Error, LogClass(), "vertex stream of %llu bytes in memory for %u stored bytes", (unsigned long long)memoryBytes, h.m_DataBytes);
				return false;
			}

			SVertexDeclaration	declaration;
			if (!declaration.Assign(memory, h.m_StreamCount))
				return false;
			out = CMeshVStream();
			const bool	interleaved = (h.m_Flags & SChunkRawVStreamHeader::Flag_Interleaved) != 0;
			// The vertex count is read back after resizing because the loop below writes that many
			// elements through raw pointers.
			if (!out.Reformat(declaration, interleaved) || !out.Resize(h.m_VertexCount) || out.VertexCount() != h.m_VertexCount)
				return false;
			// Goes in file order, since the data of the streams follows one another in the order
			// of the codes, wherever each stream lands in memory.
			for (u32 i = 0; i < h.m_StreamCount; ++i)
			{
				// By semantic: ordinals need not sort the same way in the writing process.
				const u32	target = out.m_Descriptor.FindCode(VertexStreamCode::Semantic(stored[i]));
				u32			stride = 0, count = 0;
				u8			*dst = target != g_InvalidVertexStreamIndex ? out.StreamData(target, stride, count) : nullptr;
				if (dst == nullptr || !ReadStreamData(stream, FormOf(stored[i]), stored[i], dst, stride, h.m_VertexCount, bounds))
					return false;
			}
			// Decoding has to wait until every stream has been read and converted to its in-memory
			// form.
			if ((h.m_Flags & SChunkRawVStreamHeader::Flag_Delta) != 0)
				out.DeltaDecode();
			return true;
		}

		// Selects a stored form for each stream, then writes chunk header, stream header, codes
		// and data. Each name must already be in `strings`, because the table is only searched
		// here. With `formats` null, streams are stored as they are in memory.
		bool	WriteVertexStream(CStream &stream, const SFileStringTable &strings, const CMeshVStream &source,
								  const SMeshStreamFormats *formats, const SChunkGeometryHeaderV2 &bounds)
		{
			const SVertexDeclaration	&decl = source.m_Descriptor;
			QW_ASSERT(decl.Count() < kMaxStreams);
			if (decl.Count() >= kMaxStreams)
				return false;
			// The arrays run in parallel over the streams kept. `stored` holds codes with ordinals
			// for the conversion, `written` the same codes with string indices for the file, and
			// `streamIndex` leads back to the source, since skipped streams shift the numbering.
			u32	stored[kMaxStreams];
			u32	written[kMaxStreams];
			u32	streamIndex[kMaxStreams];
			EForm	forms[kMaxStreams];
			u32	count = 0;
			u64	dataBytes = 0;
			const u32	vertexCount = source.VertexCount();
			for (u32 i = 0; i < decl.Count(); ++i)
			{
				u32			code = decl.Code(i);
				const u32	ordinal = VertexStreamCode::Semantic(code);
				EForm		form = Form_Raw;
				if (ordinal == 0)
					continue;
				if (formats != nullptr && IsSpecialOrdinal(ordinal))
				{
					const u32	choice = ordinal == 1 ? formats->m_Positions : ordinal == 2 ? formats->m_Normals
										 : ordinal == 3 ? formats->m_Tangents : formats->m_Texcoords;
					if (choice == SMeshStreamFormats::Stored_None)
						continue;
					// Only float streams are reduced. One that already has another base type is
					// written raw, whatever the choice.
					if ((choice == SMeshStreamFormats::Stored_F16 || choice == SMeshStreamFormats::Stored_U16) && BaseType(code) == VertexStreamCode::kFormatFloat)
					{
						code = WithBaseType(code, choice == SMeshStreamFormats::Stored_F16 ? 6 : 2);
						form = FormOf(code);
						if ((form == Form_QuantizedPosition || form == Form_HalfNormal) && !IsSlotTriplet(code))
						{
							CLog::Log(LogLevel_Error, LogClass(), "%s stream of code %02X cannot be stored in that form: three floats in 16-byte slots are needed",
									  ordinal == 1 ? "position" : "normal", decl.Code(i) & 0xFF);
							return false;
						}
					}
				}
				const u32	nameIndex = strings.Find(VertexSemantics::Name(ordinal));
				if (nameIndex == kInvalidIndex)
				{
					CLog::Log(LogLevel_Error, LogClass(), "vertex stream name \"%s\" is missing from the string table", VertexSemantics::Name(ordinal).Str());
					return false;
				}
				stored[count] = code;
				written[count] = (nameIndex << 8) | (code & 0xFF);
				streamIndex[count] = i;
				forms[count] = form;
				dataBytes += u64(vertexCount) * SVertexDeclaration::ElementSize(code);
				++count;
			}
			// Keeps the chunk size within 32 bits once the 16-byte header and the 4-byte codes are
			// added; the casts below depend on it.
			if (dataBytes > 0xFFFFFFFFull - 16 - 4 * u64(count))
			{
				CLog::Log(LogLevel_Error, LogClass(), "vertex stream data of %llu bytes is beyond the chunk size", (unsigned long long)dataBytes);
				return false;
			}
			SChunkHeader	chunk;
			chunk.m_Key = Chunk_VertexStream;
			// Counts all that follows the chunk header. Two streams of 12 and 8 bytes over 100
			// vertices give 16 + 8 + 2000 = 2024.
			chunk.m_Size = u32(16 + 4 * count + dataBytes);
			SChunkRawVStreamHeader	h;
			h.m_DataBytes = u32(dataBytes);
			h.m_VertexCount = vertexCount;
			h.m_StreamCount = count;
			h.m_Flags = decl.IsInterleaved() ? SChunkRawVStreamHeader::Flag_Interleaved : 0;
			if (!WriteStruct(stream, chunk) || !WriteStruct(stream, h) || !WriteExact(stream, written, u64(count) * 4))
				return false;
			for (u32 i = 0; i < count; ++i)
			{
				u32			stride = 0, n = 0;
				const u8	*src = source.StreamData(streamIndex[i], stride, n);
				// With no vertices the source pointer may be null, and just the headers and codes
				// are written.
				if (vertexCount != 0 && (src == nullptr || !WriteStreamData(stream, forms[i], stored[i], src, stride, vertexCount, bounds)))
					return false;
			}
			return true;
		}
	}
}
