// Binary encoding: probing, headers, file info, and the reading of a whole
// file (string table, class table, pool, records, link resolution).
#include "hbo_serializer_binary.h"
#include "hbo_statistics.h"
#include "kr_log.h"
#include "kr_message_stream.h"
#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			// The sum of 4 + 1 + 4 + 2 bytes. _ReadClassTable divides the bytes left in the stream
			// by it, so 110 bytes admit at most 10 objects.
			constexpr u32	kRecordMinSize = 11;		// block size, flags, class index, field count

			// Copies through memcpy because p need not be aligned to four bytes; the value is
			// taken in the machine's own byte order.
			u32		_U32(const u8 *p) { u32 v; memcpy(&v, p, 4); return v; }

			struct SHeader
			{
				u32		m_Version;
				u32		m_Generator;
				u32		m_ObjectCount;
				u32		m_ClassCount;
				u32		m_StringTableOffset;
			};

			void	_DecodeHeader(const u8 *h, SHeader &out)
			{
				// Packs four parts into one word: 3 bits from h[0], 5 from h[1], 6 from h[2] and
				// the low 18 of the word at h + 4. Bytes 1, 2, 3 with a low word of 4 give
				// 0x220C0004.
				out.m_Version = (u32(h[0]) << 29) | (u32(h[1] & 31) << 24) | (u32(h[2] & 63) << 18) | (_U32(h + 4) & 0x3FFFFu);
				// A generator byte other than 0 or 1 becomes 0 and is not refused.
				out.m_Generator = h[3] == 0 ? CSerializerBinary::kGeneratorEdit : h[3] == 1 ? CSerializerBinary::kGeneratorBake : 0;
				out.m_ObjectCount = _U32(h + 8);
				out.m_ClassCount = _U32(h + 12);
				out.m_StringTableOffset = _U32(h + 16);
			}

			// Magic then format byte: 0 when the stream is not of this encoding.
			u32		_ReadFormat(CConstMemoryStream &stream)
			{
				u8	magic[4];
				if (stream.Read(magic, 4) != 4 || memcmp(magic, CSerializerBinary::kMagic, 3) != 0 || !CSerializerBinary::IsKnownFormat(magic[3]))
					return 0;
				return magic[3];
			}

			// Magic and header of format 202: the format byte read (0 when the
			// stream is not of this encoding), true once the header is decoded.
			bool	_ReadHeader(CConstMemoryStream &stream, u32 &outFormat, SHeader &out)
			{
				// Set before the header is tried, so a caller that gets false can still tell a
				// known older format (non-zero) from foreign data (0).
				outFormat = _ReadFormat(stream);
				u8	h[CSerializerBinary::kHeaderSize];
				if (outFormat != CSerializerBinary::kFormat || stream.Read(h, CSerializerBinary::kHeaderSize) != CSerializerBinary::kHeaderSize)
					return false;
				_DecodeHeader(h, out);
				return true;
			}

			// Puts the stream back where it stood when the scope ends, which lets the probing
			// functions return early without moving the caller's stream.
			struct SPositionKeeper
			{
				CConstMemoryStream	&m_Stream;
				u64					m_Position;
				explicit SPositionKeeper(CConstMemoryStream &stream) : m_Stream(stream), m_Position(stream.Tell()) {}
				~SPositionKeeper() { m_Stream.Seek(s64(m_Position), SeekSet); }
			};
		}

		ISerializerQWBOImpl	*CSerializerBinary::Create() { return Mem::New<CSerializerBinary>(); }

		bool	CSerializerBinary::IsKnownFormat(u8 format)
		{
			// Recognising a format is wider than reading it: ReadFile goes on with kFormat alone
			// and answers the others with a request to rebake.
			return format == 202 || format == 200 || format == 201 || format == 69 || format == 105 || format == 169;
		}

		bool	CSerializerBinary::IsBinaryStream(CConstMemoryStream &stream)
		{
			SPositionKeeper	keep(stream);
			return _ReadFormat(stream) != 0;
		}

		// On failure outVersion and outGenerator are zero and outFormat holds what was found, but
		// outBinary keeps the caller's value, so it must be initialised before the call.
		bool	CSerializerBinary::ReadHeader(CConstMemoryStream &stream, bool &outBinary, u32 &outFormat, u32 &outVersion, u32 &outGenerator)
		{
			SPositionKeeper	keep(stream);
			outVersion = 0;
			outGenerator = 0;
			SHeader	header;
			if (!_ReadHeader(stream, outFormat, header))
				return false;
			outVersion = header.m_Version;
			outGenerator = header.m_Generator;
			outBinary = true;
			return true;
		}

		// Fills out step by step, so a failure in the string table leaves the format, version and
		// generator already stored. The string table is walked only on request, since that costs a
		// pass over its entries.
		bool	CSerializerBinary::ReadFileInfo(CConstMemoryStream &stream, SBinaryFileInfo &out, u32 flags)
		{
			SPositionKeeper	keep(stream);
			out = SBinaryFileInfo();
			SHeader	header;
			if (!_ReadHeader(stream, out.m_Format, header))
				return false;
			out.m_Version = header.m_Version;
			out.m_Generator = header.m_Generator;
			if ((flags & kFileInfo_StringTable) != 0)
			{
				u32	count = 0;
				if (!stream.Seek(s64(header.m_StringTableOffset), SeekSet) || stream.Read(&count, 4) != 4)
				{
					CLog::Log(LogLevel_Error, LogClass(), "Binary loader: corrupt file: missing string table size");
					return false;
				}
				if (count > 0xFFFF)
					CLog::Log(LogLevel_Warning, LogClass(), "Binary loader: Possibly corrupt file: huge string table size: %d entries", s32(count));
				// Entries vary in length, so the end of the table is found only by reading through
				// them; the views are dropped.
				for (u32 i = 0; i < count; ++i)
				{
					CStringView	view;
					if (!stream.ReadStringView(view))
						return false;
				}
				out.m_StringCount = count;
				// Includes the four-byte count, because the offset points at it.
				out.m_StringTableSize = u32(stream.Tell() - header.m_StringTableOffset);
			}
			out.m_ClassCount = header.m_ClassCount;
			out.m_ClassTableSize = u32(u64(header.m_ClassCount) * 8u);
			return true;
		}

		// Jumps to the offset given by the header, then returns to where it came from, because the
		// class table is read from there. On failure the stream is not put back; ReadFile gives up
		// at that point.
		bool	CSerializerBinary::_ReadStringTable(CConstMemoryStream &stream, u32 offset)
		{
			CStatisticsTimer	timer(SFileStatistics::Time_StringReadBinary);
			const u64	back = stream.Tell();
			if (!stream.Seek(s64(offset), SeekSet))
			{
				m_Messages->Error("Binary loader: corrupt file: string table offset %u is beyond the end of the file", offset);
				return false;
			}
			u32	count = 0;
			if (stream.Read(&count, 4) != 4)
			{
				m_Messages->Error("Binary loader: corrupt file: missing string table size");
				return false;
			}
			if (count > 0xFFFF)
				m_Messages->Warning("Binary loader: Possibly corrupt file: huge string table size: %d entries", s32(count));
			// Every string takes at least its one-byte prefix.
			if (count > stream.RemainingBytes())
			{
				m_Messages->Error("Binary loader: corrupt file: string table of %u entries in %llu bytes", count, (unsigned long long)stream.RemainingBytes());
				return false;
			}
			if (!m_Strings.Resize(count))
				return false;
			for (u32 i = 0; i < count; ++i)
			{
				SStringEntry	&e = m_Strings[i];
				CStringView		view;
				if (stream.ReadStringView(view))
				{
					// Keeps pointer and length without copying the characters. StringAt reads them
					// later, so the memory behind the view must stay in place while records are
					// read.
					e.m_Data = view.Data();
					e.m_Length = view.Length();
					continue;
				}
				m_Messages->Error("Binary loader: corrupt file: failed reading string %u of %u", i, count);
				return false;
			}
			if (!stream.Seek(s64(back), SeekSet))
				return false;
			return true;
		}

		// Needs m_Strings filled first, since class names are string indices. Besides the handlers
		// it works out the pool size that ReadFile allocates.
		bool	CSerializerBinary::_ReadClassTable(CConstMemoryStream &stream, u32 classCount, u32 objectCount, u64 &outPoolSize)
		{
			outPoolSize = 0;
			if (u64(classCount) * 8u > stream.RemainingBytes())
			{
				m_Messages->Error("Binary loader: corrupt file: failed reading object type table");
				return false;
			}
			if (!m_Classes.Resize(classCount))
				return false;
			// Every object has a record of at least kRecordMinSize bytes.
			const u64	maxObjects = stream.RemainingBytes() / kRecordMinSize;
			u64			total = 0;
			for (u32 i = 0; i < classCount; ++i)
			{
				u8	entry[8];
				CStringView	name;
				// An entry is a name index followed by an object count. A class with no objects is
				// refused as corrupt, and so is a null name index.
				if (stream.Read(entry, 8) != 8 || _U32(entry + 4) == 0 || !StringViewAt(_U32(entry), name))
				{
					m_Messages->Error("Binary loader: corrupt file: failed reading object type table");
					return false;
				}
				CHandler	*handler = CInternals::FindHandler(name);
				if (handler == nullptr)
				{
					m_Messages->Error("Binary loader: Unknown base object handler: \"%.*s\"", int(name.Length()), name.Data());
					return false;
				}
				m_Classes[i].m_Handler = handler;
				m_Classes[i].m_Count = _U32(entry + 4);
				total += m_Classes[i].m_Count;
				// Each object takes its size rounded up to 16: three objects of 40 bytes need 3 *
				// 48 = 144. ReadObject rounds the same way, and the two must stay in step or the
				// pool would not fit the objects.
				outPoolSize += u64((handler->ObjectSize() + 15u) & ~15u) * m_Classes[i].m_Count;
			}
			// The sum is 64-bit, so large counts cannot wrap round to match the header.
			if (total != objectCount)
			{
				m_Messages->Error("Binary loader: corrupt file: object count %u differs from the object type table's %llu", objectCount, (unsigned long long)total);
				return false;
			}
			// Checked before ReadFile allocates, so a short file cannot demand a pool for more
			// objects than its bytes could describe.
			if (total > maxObjects)
			{
				m_Messages->Error("Binary loader: corrupt file: %u objects cannot fit in %llu bytes", objectCount, (unsigned long long)stream.RemainingBytes());
				return false;
			}
			return true;
		}

		// Strings come first because the class table names its classes by string index, and
		// classes come before records because they size the pool and give the handlers. Links are
		// resolved last.
		bool	CSerializerBinary::ReadFile(SReadRawFile &out, const ISerializer::SReadLocalContext &local, CConstMemoryStream &stream, CMessageStream &messages)
		{
			out.m_Kind = SReadRawFile::Kind_Binary;
			// An empty stream is a valid file without objects.
			if (stream.Eof())
				return true;
			// The table readers take no message stream and report through this member, so it must
			// be set before they run.
			m_Messages = &messages;
			FileStatistics().AddCount(SFileStatistics::Count_LoadedBinary);
			CStatisticsTimer	timer(SFileStatistics::Time_ReadBinary);

			const u32	format = _ReadFormat(stream);
			if (format == 0)
			{
				messages.Error("Binary loader: Control point shouldn't be reached.");
				return false;
			}
			if (format != kFormat)
			{
				messages.Error("Binary loader: Please rebake your assets: Trying to load old file");
				return false;
			}
			u8	h[kHeaderSize];
			if (stream.Read(h, kHeaderSize) != kHeaderSize)
			{
				messages.Error("Binary loader: Failed reading file header (header v3)");
				return false;
			}
			SHeader	header;
			_DecodeHeader(h, header);
			// Stored before the tables are read, so version and generator remain in out even when
			// a later step fails.
			out.SetHeader(header.m_Version, header.m_Generator);
			// Large counts only warn here; the refusal comes from _ReadClassTable, which compares
			// them with the bytes left.
			if (header.m_ObjectCount > 0xFFFFF)
				messages.Warning("Binary loader: Possibly corrupt file: huge object count: %d objects", s32(header.m_ObjectCount));
			if (header.m_ClassCount > 4095)
				messages.Warning("Binary loader: Possibly corrupt file: huge object type count: %d types", s32(header.m_ClassCount));

			if (!_ReadStringTable(stream, header.m_StringTableOffset))
				return false;
			u64	poolSize = 0;
			if (!_ReadClassTable(stream, header.m_ClassCount, header.m_ObjectCount, poolSize))
				return false;
			m_ObjectCount = header.m_ObjectCount;

			// The threshold is 50 MiB and only warns. The printed size is capped at 0x7FFFFFFF to
			// fit the signed format.
			if (poolSize > 0x3200000)
				messages.Warning("Binary loader: Possibly corrupt file: suspicious memory pool size: %d bytes", s32(poolSize > 0x7FFFFFFF ? 0x7FFFFFFF : poolSize));
			u8	*pool = poolSize != 0 ? static_cast<u8*>(Mem::_RawAlloc(poolSize, 64)) : nullptr;
			if (header.m_ObjectCount != 0 && pool == nullptr)
			{
				messages.Error("Binary loader: Possibly corrupt file: failed allocating memory pool: size = %d bytes", s32(poolSize > 0x7FFFFFFF ? 0x7FFFFFFF : poolSize));
				return false;
			}
			if (pool != nullptr)
			{
				// A record may reach a pool the read record already holds only
				// through its own cursor: a second pool would be lost.
				if (out.m_Pool != nullptr)
				{
					Mem::_RawFree(pool);
					messages.Error("Binary loader: Failed reading file \"%s\": the read record already holds objects of another file", local.m_Path.Str());
					return false;
				}
				// From here the pool belongs to out: the failure paths below do not free it, as
				// objects already built live inside it.
				out.m_Pool = pool;
				out.m_PoolCursor = pool;
				out.m_PoolEnd = pool + poolSize;
				out.m_Pooled = 1;
			}

			// Objects already in out stay out of the link resolution below.
			const u32	first = out.m_Objects.Count();
			for (u32 i = 0; i < header.m_ObjectCount; ++i)
			{
				if (!ReadObject(out, local, stream, messages))
				{
					messages.Error("Binary loader: Failed reading file \"%s\"", local.m_Path.Str());
					// Objects read so far still hold raw positions in their link slots, which a
					// TRefPtr would take for pointers when released.
					CInternals::ClearLinkIDs(out.m_Objects.View());
					return false;
				}
			}
			// Runs after the last record, because a link may name an object stored later in the
			// file.
			return CInternals::ResolveLinksByDID(TMemoryView<const PBaseObject>(out.m_Objects.Data() + first, out.m_Objects.Count() - first));
		}
	}
}
