// The ".qwvf" reader: header checks, size checks before any allocation, one
// read of the vectors, the saved coordinate frame, and the on-load conversion
// to the global frame.
#include "ps_resource_vector_field.h"
#include "ps_samplers_vectorfield.h"

#include "kr_message_stream.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		// Turns the bytes of a stream into a filled CVectorField, or leaves the field cleared and
		// returns false. _LoadVectorField opens the file and passes the stream to
		// _ReadVectorField, which decodes a fixed-size header through SHeader, proves the sizes in
		// 64 bits, reads the voxels into one buffer and only then fills in the field. The change
		// to the global frame comes last, because it works on a field that already has its data
		// and saved axes. Errors found while reading go through Fail, which reports and clears.
		struct SHeader
		{
			u8		m_Bytes[CVectorField::kHeaderSize];

			// Built byte by byte, lowest first, so neither the host's byte order nor the alignment
			// of the offset matters: bytes 00 01 00 00 give 256.
			u32		U32(u32 offset) const { return u32(m_Bytes[offset]) | (u32(m_Bytes[offset + 1]) << 8) | (u32(m_Bytes[offset + 2]) << 16) | (u32(m_Bytes[offset + 3]) << 24); }
			float	F32(u32 offset) const { return std::bit_cast<float>(U32(offset)); }
			CFloat4	Float4(u32 offset) const { return CFloat4(F32(offset), F32(offset + 4), F32(offset + 8), F32(offset + 12)); }
		};

		bool	IsPowerOfTwo(u32 v) { return v != 0 && (v & (v - 1)) == 0; }

		const char	*SavedFrameName(u32 code)
		{
			return code <= 5 ? CCoordinateFrame::FrameName(ECoordinateFrame(code < 4 ? code : 4)) : "???";
		}

		bool	Fail(CVectorField &field, CMessageStream *messages, const char *format, ...) QW_PRINTF_FORMAT(3, 4);
		// Clears the field even when there is no message stream, so a failed read never leaves a
		// half-filled field. The result is always false, which lets callers return the call
		// directly.
		bool	Fail(CVectorField &field, CMessageStream *messages, const char *format, ...)
		{
			if (messages != nullptr)
			{
				va_list	args;
				va_start(args, format);
				messages->PushFormatV(CMessageStream::Level_Error, format, args);
				va_end(args);
			}
			field.Clear();
			return false;
		}
	}

	bool	CVectorField::ProbeHeader(CStreamReadOnly &stream)
	{
		u8	header[kHeaderSize];
		return stream.Read(header, kHeaderSize) == kHeaderSize && header[4] == 1;
	}

	bool	_ReadVectorField(CStreamReadOnly &stream, const CString &fullPath, CVectorField &field, CMessageStream *messages)
	{
		field.Clear();
		const char	*path = fullPath.Str();
		SHeader		h;
		if (stream.Read(h.m_Bytes, CVectorField::kHeaderSize) != CVectorField::kHeaderSize)
			return Fail(field, messages, "corrupt vector-field resource: truncated header : \"%s\"", path);
		if (h.m_Bytes[0] != 'Q' || h.m_Bytes[1] != 'W' || h.m_Bytes[2] != 'V' || h.m_Bytes[3] != 'F')
			return Fail(field, messages, "invalid vector-field resource header");
		if (h.m_Bytes[4] != 1)
			return Fail(field, messages, "unsupported vector-field resource version: %d, please rebake", s32(h.m_Bytes[4]));

		const u32	format = h.m_Bytes[5];
		const u32	frameCode = h.m_Bytes[6];
		const u32	axisCode = h.m_Bytes[7];
		const CUint4	dims(h.U32(12), h.U32(16), h.U32(20), h.U32(24));
		// Other sizes only cost speed, so they warn and go on. A zero dimension also warns here,
		// and is then refused by the size test below.
		if (!IsPowerOfTwo(dims.x()) || !IsPowerOfTwo(dims.y()) || !IsPowerOfTwo(dims.z()))
		{
			if (messages != nullptr)
				messages->Warning("vector-field resource has non-power-of-two dimensions: %d*%d*%d (performance warning)", s32(dims.x()), s32(dims.y()), s32(dims.z()));
		}
		// In 64 bits: the sampling kernels index components in 32 bits, so
		// 3·count must stay below 2^32 as well as the cells below 2^27.
		// Each partial product stays far below 2^64 once the previous one passed.
		const bool	none = dims.x() == 0 || dims.y() == 0 || dims.z() == 0 || dims.w() == 0;
		const u64	xy = u64(dims.x()) * dims.y();
		// Once a product passes kMaxCells it is carried on unmultiplied, which still fails the
		// test below and cannot wrap. At the upper limit, a count of 1431655765 gives 4294967295
		// components and passes; one more gives 4294967298 and is refused.
		const u64	cells = xy <= CVectorField::kMaxCells ? xy * dims.z() : xy;
		const u64	count = cells <= CVectorField::kMaxCells ? cells * dims.w() : cells;
		if (none || cells > CVectorField::kMaxCells || 3 * count >= (u64(1) << 32))
			return Fail(field, messages, "vector-field resource too %s (%d*%d*%d%d): \"%s\"", none ? "small" : "big",
						s32(dims.x()), s32(dims.y()), s32(dims.z()), s32(dims.w()), path);

		// The count is at least 1 here, so a size of 0 means that ComponentSize gave 0 for the
		// format. No buffer is then requested, and the null test below ends the read.
		const u64	byteSize = 3ull * CVectorField::ComponentSize(format) * count;
		// Before allocating: a size the stream cannot hold is a truncated file.
		if (byteSize != 0 && byteSize > stream.RemainingBytes())
			return Fail(field, messages, "corrupt vector-field resource: truncated file: \"%s\"", path);
		TRefPtr<CRefCountedMemoryBuffer>	data = byteSize != 0 ? VectorFieldKernels::AllocVoxelBuffer(byteSize) : nullptr;
		if (data == nullptr)
			return Fail(field, messages, "vector-field allocation failed: %d Kb, file \"%s\"", s32(byteSize / 1024), path);
		if (stream.Read(data->Data(), byteSize) != byteSize)
			return Fail(field, messages, "corrupt vector-field resource: truncated file: \"%s\"", path);

		field.m_Data = data;
		field.m_Format = format;
		field.m_Dimensions = dims;
		field.m_BoundsMin = h.Float4(28);
		field.m_BoundsMax = h.Float4(44);
		field.m_ValueScale = h.F32(8);

		if (frameCode < 4)
			field.SetSavedFrame(ECoordinateFrame(frameCode), CCoordinateFrame::AxisSystemOf(ECoordinateFrame(frameCode)));
		else
		{
			// The code packs three axes as base-6 digits, lowest first: 26 is 2 + 4 * 6 + 0 * 36
			// and gives axes 2, 4 and 0. The largest code is 215; above it the third digit would
			// be 6 or 7, so the range is tested before Valid() is asked.
			const SAxisSystem	axes(EAxis(axisCode % 6), EAxis((axisCode / 6) % 6), EAxis(axisCode / 36));
			if (axisCode > 215 || !axes.Valid())
				return Fail(field, messages, "corrupt vector-field resource: invalid coordinate-system code: %d-%d", s32(frameCode), s32(axisCode));
			field.SetSavedFrame(User_Frame_0, axes);
		}

		const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
		// Axes are compared rather than frame codes, so a user frame with the same axes as the
		// global one needs no conversion.
		if (!(field.m_FrameAxes == CCoordinateFrame::AxisSystemOf(global)))
		{
			if (messages != nullptr)
				messages->Warning("performance warning: performing coordinate-system conversion on-load for vector-field \"%s\": saved as \"%s\", current axis-sytem is \"%s\"",
								  path, SavedFrameName(frameCode), CCoordinateFrame::FrameName(global));
			// A field left in its saved axes would sample turned vectors: a
			// conversion that could not run fails the read.
			if (!field.SetCoordinateFrame(global))
				return Fail(field, messages, "vector-field allocation failed: %d Kb, file \"%s\"", s32(byteSize / 1024), path);
		}
		return true;
	}

	// An empty path, a null file system or a file that does not open returns false without a
	// message; the field is already cleared by then.
	bool	_LoadVectorField(IFileSystem *fileSystem, const SFilePackPath &path, CVectorField &field, CMessageStream *messages)
	{
		QW_PROFILE_SCOPE("_LoadVectorField");
		field.Clear();
		if (path.m_Path.Empty() || fileSystem == nullptr)
			return false;
		PFileStream	stream = fileSystem->OpenStream(path, Open_Read);
		if (stream == nullptr)
			return false;
		const bool	ok = _ReadVectorField(*stream, path.FullPath(), field, messages);
		stream->Close();
		return ok;
	}
}
