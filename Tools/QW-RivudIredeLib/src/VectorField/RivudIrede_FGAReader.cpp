// The FGA text reader: a header of nine numbers, then the cells of one or
// more frames, read in chunks of 1 MiB with numbers cut by a chunk's end read
// again from their start.
//
// The header alone never sizes the values: a value takes at least two
// characters (a digit and its comma, the file's last one a digit), so the
// array holds no more than the rest of the file can, and grows as numbers
// arrive. A frame 0 the file ends before is a truncated file.
#include "RivudIrede_Oven_VectorField.h"
#include "RivudIrede_AssetGeneratorVectorField.h"

#include "kr_message_stream.h"
#include "kr_number_parse.h"

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kChunkSize = 1u << 20;
		// Values beyond this many bytes of floats cannot be written as a field.
		constexpr u64	kMaxValueBytes = 0xFFFFFFFFull;

		bool	IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

		// One chunk of the stream in a buffer the reader owns.
		class CChunkReader
		{
		public:
			explicit CChunkReader(CStreamReadOnly &stream) : m_Stream(stream) {}
			~CChunkReader()
			{
				if (m_Buffer != nullptr)
					Mem::_RawFree(m_Buffer);
			}

			bool	Allocate()
			{
				m_Buffer = static_cast<char*>(Mem::_RawAlloc(kChunkSize, 64));
				return m_Buffer != nullptr;
			}

			// The chunk starting at the stream offset; false when the seek fails.
			bool	Fill(u64 offset)
			{
				m_Start = offset;
				m_Length = 0;
				m_Position = 0;
				if (!m_Stream.Seek(s64(offset), SeekSet))
					return false;
				// No more than the stream holds: some streams read all or nothing.
				const u64	remaining = m_Stream.RemainingBytes();
				m_Length = u32(m_Stream.Read(m_Buffer, remaining < kChunkSize ? remaining : kChunkSize));
				m_Last = m_Length < kChunkSize || m_Stream.RemainingBytes() == 0;
				return true;
			}
			// The chunk after this one; false at the end of the data.
			bool	Next()
			{
				return !m_Last && Fill(m_Start + m_Length) && m_Length != 0;
			}

			void	SkipSpaces()
			{
				while (m_Position < m_Length && IsSpace(m_Buffer[m_Position]))
					++m_Position;
			}
			bool	Used() const { return m_Position >= m_Length; }

			enum EToken : u32
			{
				Token_Number,		// a number, followed by the character at m_Position
				Token_Malformed,	// not a number, or not one on its own
				Token_AtEnd,		// a number that runs to the end of the chunk
				Token_CutAtEnd,		// something that is not yet a number runs to the end of the chunk
			};
			// The number at m_Position: everything up to white space or ',' must
			// be one number.
			EToken	ReadToken(float &outValue)
			{
				const u32	start = m_Position;
				while (m_Position < m_Length && !IsSpace(m_Buffer[m_Position]) && m_Buffer[m_Position] != ',')
					++m_Position;
				const char	*begin = m_Buffer + start;
				const char	*end = m_Buffer + m_Position;
				const bool	parsed = begin != end && Strings::ParseFloat(&outValue, begin, end) == end;
				if (m_Position == m_Length)
					return parsed ? Token_AtEnd : Token_CutAtEnd;
				return parsed ? Token_Number : Token_Malformed;
			}
			// Past the ',' that must follow a number.
			bool	SkipComma()
			{
				if (m_Position >= m_Length || m_Buffer[m_Position] != ',')
					return false;
				++m_Position;
				return true;
			}

			u64		Offset() const { return m_Start + m_Position; }
			bool	Last() const { return m_Last; }

		private:
			CStreamReadOnly	&m_Stream;
			char			*m_Buffer = nullptr;
			u64				m_Start = 0;		// stream offset of the chunk's first byte
			u32				m_Length = 0;
			u32				m_Position = 0;
			bool			m_Last = true;
		};

		// The read itself; false, with or without a message.
		bool	Read(CStreamReadOnly &stream, CVectorFieldValues &outValues, CUint4 &outDimensions, CFloat4 &outMin, CFloat4 &outMax, CMessageStream &messages)
		{
			CChunkReader	reader(stream);
			if (!reader.Allocate())
			{
				messages.Error("[VectorField] out of memory, trying to allocated %d bytes", s32(kChunkSize));
				return false;
			}
			if (!reader.Fill(0))
				return false;

			// The header, from the first chunk alone.
			u32		dims[3];
			for (u32 axis = 0; axis < 3; ++axis)
			{
				reader.SkipSpaces();
				float			value = 0.0f;
				const auto		token = reader.ReadToken(value);
				const bool		number = token == CChunkReader::Token_Number || token == CChunkReader::Token_AtEnd;
				if (!number)
					value = 0.0f;
				// Any spelling of a whole number that fits an unsigned 32-bit
				// count: tools write "32.000000" or "1e2" as readily as "32".
				if (!(value >= 0.0f && value < 4294967296.0f) || float(u32(value)) != value)
				{
					messages.Error("[VectorField] invalid header, vector-field dimensions should be integers, got %f for axis %d", double(value), s32(axis));
					return false;
				}
				if (token != CChunkReader::Token_Number || !reader.SkipComma())
				{
					messages.Error("[VectorField] truncated header (grid dimensions)");
					return false;
				}
				dims[axis] = u32(value);
			}
			float	corners[6];
			for (float &corner : corners)
			{
				reader.SkipSpaces();
				if (reader.ReadToken(corner) != CChunkReader::Token_Number || !reader.SkipComma())
				{
					messages.Error("[VectorField] fruncated header (grid bounds)");
					return false;
				}
			}

			// Saturated: a grid too large never wraps to a passing size.
			const u64	cells = VectorFieldGenerators::CellsPerFrame(dims[0], dims[1], dims[2]);
			if (cells == 0 || cells > VectorFieldFile::kMaxCellsPerFrame)
			{
				if (cells == 0)
					messages.Error("[VectorField] invalid grid size: %d*%d*%d", s32(dims[0]), s32(dims[1]), s32(dims[2]));
				else
					messages.Error("[VectorField] invalid grid size: %d*%d*%d, maximum supported vector-field size is %d*%d*%d",
								   s32(dims[0]), s32(dims[1]), s32(dims[2]), 512, 512, 512);
				return false;
			}
			outDimensions = CUint4(dims[0], dims[1], dims[2], 1);
			outMin = CFloat4(corners[0], corners[1], corners[2], 0.0f);
			outMax = CFloat4(corners[3], corners[4], corners[5], 1.0f);

			const u32	n = u32(3 * cells);
			// What the rest of the file can hold, in values and in a float array.
			const u64	rest = stream.SizeInBytes() > reader.Offset() ? stream.SizeInBytes() - reader.Offset() : 0;
			const u64	holdable = (rest + 1) / 2;
			const u64	ceiling = holdable < kMaxValueBytes / 4 ? holdable : kMaxValueBytes / 4;
			outValues.Clear();
			const u64	first = n < ceiling ? n : ceiling;
			if (first != 0 && !outValues.Reserve(u32(first)))
			{
				messages.Error("[VectorField] out of memory, trying to allocated %llu bytes", static_cast<unsigned long long>(4ull * first));
				return false;
			}

			if (!reader.Fill(reader.Offset()))
				return false;
			u64		count = 0;		// values read, frame 0's included
			auto	store = [&](float value) -> bool
			{
				if (4 * (count + 1) > kMaxValueBytes)
				{
					messages.Error("[VectorField] vector-field too large: %llu bytes", static_cast<unsigned long long>(4 * (count + 1)));
					return false;
				}
				// Doubling keeps the appends of a long animation linear; never
				// past what the file can hold.
				const u64	doubled = 2ull * outValues.Capacity() + 8;
				if ((outValues.Count() == outValues.Capacity() && !outValues.Reserve(u32(doubled < ceiling ? doubled : ceiling))) ||
					outValues.PushBack(value) == kInvalidIndex)
				{
					if (count < n)
						messages.Error("[VectorField] out of memory, trying to allocated %llu bytes", static_cast<unsigned long long>(4 * (count + 1)));
					else
						messages.Error("[VectorField] out of memory");
					return false;
				}
				++count;
				return true;
			};
			for (;;)
			{
				reader.SkipSpaces();
				if (reader.Used())
				{
					if (!reader.Next())
						break;
					continue;
				}
				const u64	start = reader.Offset();
				float		value = 0.0f;
				auto		token = reader.ReadToken(value);
				if (token == CChunkReader::Token_Malformed)
					return false;
				if (token != CChunkReader::Token_Number)
				{
					// Cut by the chunk's end, or the file's last number: read again
					// from its first character.
					if (!reader.Fill(start))
						return false;
					token = reader.ReadToken(value);
					if (token == CChunkReader::Token_Malformed || token == CChunkReader::Token_CutAtEnd)
						return false;
					if (token == CChunkReader::Token_AtEnd)
					{
						// The file's last number; one longer than a chunk is not.
						if (!reader.Last())
							return false;
						if (!store(value))
							return false;
						break;
					}
				}
				if (!reader.SkipComma() || !store(value))
					return false;
			}

			if (count < n)
			{
				messages.Error("[VectorField] truncated vector-field (expecting %d vectors, got %d vectors)", s32(n / 3), s32(count / 3));
				return false;
			}
			if (count > n)
			{
				const u64	frames = count / n;
				if (count % n != 0)
				{
					messages.Error("[VectorField] truncated animated vector-field (expecting at least %d vectors across %d frames, got %d vectors)",
								   s32((frames + 1) * n / 3), s32(frames + 1), s32(count / 3));
					return false;
				}
				outDimensions.w() = u32(frames);
			}
			QW_ASSERT(u64(outValues.Count()) == 3 * cells * outDimensions.w());
			return true;
		}
	}

	bool	COven_VectorField::ReadFGA(CStreamReadOnly &stream, CVectorFieldValues &outValues, CUint4 &outDimensions, CFloat4 &outMin, CFloat4 &outMax, CMessageStream &messages)
	{
		const u32	before = messages.Count();
		if (Read(stream, outValues, outDimensions, outMin, outMax, messages))
			return true;
		if (messages.Count() == before)
			messages.Error("[VectorField] unspecified read error, possibly corrupt file");
		return false;
	}

	bool	COven_VectorField::ReadFGA(const PFileStream &stream, CVectorFieldValues &outValues, CUint4 &outDimensions, CFloat4 &outMin, CFloat4 &outMax, CMessageStream &messages)
	{
		if (stream == nullptr)
		{
			messages.Error("[VectorField] unspecified read error, possibly corrupt file");
			return false;
		}
		return ReadFGA(*stream, outValues, outDimensions, outMin, outMax, messages);
	}
}
