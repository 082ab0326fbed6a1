// The ".qwvf" writer: the frame change, the forced borders, the encodings
// and the 60-byte header.
#include "RivudIrede_Oven_VectorField.h"
#include "RivudIrede_AssetGeneratorVectorField.h"
#include "RivudIrede_Cookery.h"

#include "mt_array_half_float.h"
#include "kr_message_stream.h"
#include "kr_path.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// The largest cell payload the writer accepts, 4294967295 bytes, so that the byte count
		// fits in 32 bits. A larger field is refused before anything is allocated.
		constexpr u64	kMaxCellBytes = 0xFFFFFFFFull;

		// Gives the bytes per stored component. The 0 for an unknown type doubles as the writer's
		// rejection test, so a new encoding needs a case here as well as a branch in Encode.
		u32		ComponentSize(u32 dataType)
		{
			switch (dataType)
			{
			case CVectorField::DataType_Fp32:	return 4;
			case CVectorField::DataType_Fp16:	return 2;
			case CVectorField::DataType_U8SN:	return 1;
			default:							return 0;
			}
		}

		// The largest magnitude, four lanes at a time; NaNs are passed over.
		float	LargestMagnitude(const float *values, u32 count)
		{
			float	lanes[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
			u32		i = 0;
			for (; i + 4 <= count; i += 4)
			{
				for (u32 l = 0; l < 4; ++l)
				{
					const float	a = std::fabs(values[i + l]);
					// A comparison with NaN is false, so the lane keeps its earlier value and a
					// NaN can't become the scale.
					lanes[l] = a > lanes[l] ? a : lanes[l];
				}
			}
			// The one to three values left after the blocks of four go to lane 0. With 10 values,
			// the loop above takes 0 to 7 and this one takes 8 and 9.
			for (; i < count; ++i)
			{
				const float	a = std::fabs(values[i]);
				lanes[0] = a > lanes[0] ? a : lanes[0];
			}
			const float	ab = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
			const float	cd = lanes[2] > lanes[3] ? lanes[2] : lanes[3];
			return ab > cd ? ab : cd;
		}

		void	Scale(float *values, u32 count, float factor)
		{
			for (u32 i = 0; i < count; ++i)
				values[i] *= factor;
		}

		// A scaled component in [-1, 1] as the byte (b - 128) / 127 decodes;
		// NaN stores the zero byte.
		u8		ToSignedByte(float scaled)
		{
			// Adding 128.5 before the floor rounds to the nearest step: 1 gives 255.5 and stores
			// 255, 0 stores 128, -1 gives 1.5 and stores 1.
			const float	b = std::floor(scaled * 127.0f + 128.5f);
			// The negated test catches NaN as well as values below 1. Byte 0 is never produced,
			// which keeps the range symmetric: 1 decodes to -1 and 255 to 1.
			if (!(b >= 1.0f))
				return scaled != scaled ? 128 : 1;
			return b >= 255.0f ? 255 : u8(b);
		}

		// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02
		// 01.
		void	PutU32(u8 *out, u32 v)
		{
			out[0] = u8(v);
			out[1] = u8(v >> 8);
			out[2] = u8(v >> 16);
			out[3] = u8(v >> 24);
		}
		void	PutF32(u8 *out, float v) { PutU32(out, std::bit_cast<u32>(v)); }

		// The cell buffer, released with the writer's call.
		struct SCells
		{
			// Must come from Mem::_RawAlloc, since the destructor hands it to Mem::_RawFree. Every
			// return after the allocation relies on that destructor.
			void	*m_Data = nullptr;
			~SCells()
			{
				if (m_Data != nullptr)
					Mem::_RawFree(m_Data);
			}
		};
	}

	// Every frame from User_Frame_0 upwards shares one code. The axis code stored beside it in the
	// header still tells their axes apart.
	u8	VectorFieldFile::FrameCode(ECoordinateFrame frame)
	{
		return u8(frame < User_Frame_0 ? frame : User_Frame_0);
	}

	// Packs the three axes as base-6 digits, the first one lowest: axes 1, 2 and 4 give 1 + 12 +
	// 144 = 157. It can be undone only while each axis value is below 6.
	u8	VectorFieldFile::AxisCode(ECoordinateFrame frame)
	{
		const EAxis	*axes = CCoordinateFrame::AxisSystem(frame);
		return u8(axes[0] + 6 * axes[1] + 36 * axes[2]);
	}

	// Fills `out` with count components of the chosen type and returns the factor that turns
	// decoded values back into the originals. The two smaller encodings rescale `values` in place,
	// so the caller's floats are changed afterwards.
	float	VectorFieldFile::Encode(u32 dataType, TMemoryView<float> values, void *out)
	{
		float		*v = values.Data();
		const u32	count = values.Count();
		if (dataType == CVectorField::DataType_Fp32)
		{
			if (count != 0)
				memcpy(out, v, size_t(count) * 4);
			return 1.0f;
		}
		const float	m = LargestMagnitude(v, count);
		if (dataType == CVectorField::DataType_Fp16)
		{
			// Stretches the largest magnitude to 32768, which a half float can hold (its limit is
			// 65504). With a peak of 4 the values are multiplied by 8192 and the returned scale is
			// 4 / 32768. An all-zero field skips the division and returns 0.
			if (m != 0.0f)
				Scale(v, count, 32768.0f / m);
			HalfFloat::FromFloatArray(v, static_cast<u16*>(out), count);
			return m != 0.0f ? m * (1.0f / 32768.0f) : 0.0f;
		}
		// Brings the values into [-1, 1] for ToSignedByte. An all-zero field stays as it is,
		// storing 128 everywhere with a scale of 0.
		if (m != 0.0f)
			Scale(v, count, 1.0f / m);
		u8	*bytes = static_cast<u8*>(out);
		for (u32 i = 0; i < count; ++i)
			bytes[i] = ToSignedByte(v[i]);
		return m;
	}

	// Overwrites the outer shell of each frame and leaves the interior alone. In a 3*3*3 grid only
	// cell 13, the centre, keeps its value.
	void	VectorFieldFile::ForceBorders(float *values, const CUint4 &dimensions, const CFloat3 &vector)
	{
		const u64	sx = dimensions.x(), sy = dimensions.y(), sz = dimensions.z();
		auto		set = [&](u64 cell)
		{
			values[3 * cell + 0] = vector.x();
			values[3 * cell + 1] = vector.y();
			values[3 * cell + 2] = vector.z();
		};
		for (u64 f = 0; f < dimensions.w(); ++f)
			for (u64 z = 0; z < sz; ++z)
				for (u64 y = 0; y < sy; ++y)
				{
					// The index of the row's first cell: x runs fastest, then y, z and the frame.
					// ForceBorders relies on this order when it takes whole rows or row ends.
					const u64	row = ((f * sz + z) * sy + y) * sx;
					// Rows on a z or y face are border over their whole length; the others have
					// only their two end cells on the border. When sx is 1 both ends are the same
					// cell.
					if (z == 0 || z + 1 == sz || y == 0 || y + 1 == sy)
					{
						for (u64 x = 0; x < sx; ++x)
							set(row + x);
					}
					else if (sx != 0)
					{
						set(row);
						set(row + sx - 1);
					}
				}
	}

	bool	_WriteVectorFieldF32(CCookery &cookery, TMemoryView<float> values, const CUint4 &dimensions, const CFloat4 &boundsMin,
								 const CFloat4 &boundsMax, const CString &sourcePath, const CString &outputPath, CMessageStream &messages,
								 ECoordinateFrame sourceFrame, const SVFWriteSettings &settings)
	{
		// Only the low byte selects the encoding, and the same byte goes into the header.
		const u32	dataType = settings.m_DataType & 0xFF;
		const u32	componentSize = ComponentSize(dataType);
		if (componentSize == 0)
		{
			messages.Error("[VectorField] couldn't write vector-field file \"%s\": unknown data type %d", sourcePath.Str(), s32(dataType));
			return false;
		}
		// Only a grid the runtime's reader takes: the values fill it exactly, and
		// a frame holds at most 512³ cells.
		const u64	cellsPerFrame = VectorFieldGenerators::CellsPerFrame(dimensions.x(), dimensions.y(), dimensions.z());
		const u64	count = values.Count();
		// The cap on cells is tested before the product, which keeps the product within 64 bits. A
		// 2*2*2 grid with one frame needs exactly 24 values.
		if (cellsPerFrame == 0 || cellsPerFrame > VectorFieldFile::kMaxCellsPerFrame || dimensions.w() == 0 ||
			count != 3 * cellsPerFrame * dimensions.w())
		{
			messages.Error("[VectorField] couldn't write vector-field file \"%s\": %u values do not fill a %u*%u*%u*%u grid", sourcePath.Str(),
						   values.Count(), dimensions.x(), dimensions.y(), dimensions.z(), dimensions.w());
			return false;
		}
		const u64	cellBytes = componentSize * count;
		if (cellBytes > kMaxCellBytes)
		{
			messages.Error("[VectorField] vector-field too large: %llu bytes", static_cast<unsigned long long>(cellBytes));
			return false;
		}
		SCells	cells;
		// Allocated before the values are touched, so a failure here leaves the caller's data as
		// it was.
		cells.m_Data = Mem::_RawAlloc(cellBytes, 64);
		if (cells.m_Data == nullptr)
		{
			messages.Error("[VectorField] couldn't write vector-field file \"%s\": out of memory, trying to allocated %d bytes", sourcePath.Str(), s32(cellBytes));
			return false;
		}

		CUint4				dims = dimensions;
		CFloat4				lower = boundsMin, upper = boundsMax;
		const ECoordinateFrame	target = settings.m_TargetFrame;
		// Runs on the plain floats before encoding, and updates the local dimensions and bounds
		// together with the cells. The header must therefore use these copies, not the parameters.
		if (sourceFrame != target &&
			!Helpers::TransposeGridFrame(CCoordinateFrame::AxisSystemOf(sourceFrame), CCoordinateFrame::AxisSystemOf(target), CVectorField::DataType_Fp32,
										 dims, lower, upper, reinterpret_cast<u8*>(values.Data()),
										 CCoordinateFrame::FrameName(sourceFrame), CCoordinateFrame::FrameName(target)))
		{
			messages.Error("[VectorField] couldn't write vector-field file \"%s\": out of memory, trying to allocated %d bytes", sourcePath.Str(), s32(4 * count));
			return false;
		}
		// Comes after the frame change, so the borders follow the new dimensions and the vector is
		// stored in the target frame unchanged. It comes before Encode, so the vector counts
		// towards the largest magnitude.
		if (settings.m_ForceBorders)
			VectorFieldFile::ForceBorders(values.Data(), dims, settings.m_BorderVector);
		const float	scale = VectorFieldFile::Encode(dataType, values, cells.m_Data);

		u8	header[VectorFieldFile::kHeaderSize];
		header[0] = 'Q';
		header[1] = 'W';
		header[2] = 'V';
		header[3] = 'F';
		header[4] = 1;
		header[5] = u8(dataType);
		header[6] = VectorFieldFile::FrameCode(target);
		header[7] = VectorFieldFile::AxisCode(target);
		PutF32(header + 8, scale);
		// Four values each: dimensions at bytes 12 to 27, lower bounds at 28 to 43, upper bounds
		// at 44 to 59. Together they fill the 60 bytes exactly.
		for (u32 i = 0; i < 4; ++i)
		{
			PutU32(header + 12 + 4 * i, dims[i]);
			PutF32(header + 28 + 4 * i, lower[i]);
			PutF32(header + 44 + 4 * i, upper[i]);
		}

		// A missing file system yields a null stream, so it ends in the same error as a failed
		// open.
		IFileSystem	*fileSystem = cookery.FileSystem();
		if (fileSystem != nullptr)
			fileSystem->CreateDirectoryChainIFN(CString(CFilePath::DirectoryView(outputPath.View())), true);
		const PFileStream	stream = fileSystem != nullptr ? fileSystem->OpenStream(outputPath, Open_Write, true) : PFileStream();
		if (stream == nullptr)
		{
			messages.Error("[VectorField] couldn't open qwvf vector-field file for writing: \"%s\"", outputPath.Str());
			return false;
		}
		// The cells are written only after a complete header, and a short count on either write is
		// a failure. The stream is closed before the result is examined, so both outcomes close
		// it.
		const bool	written = stream->Write(header, sizeof(header)) == sizeof(header) && stream->Write(cells.m_Data, cellBytes) == cellBytes;
		stream->Close();
		if (!written)
		{
			messages.Error("[VectorField] couldn't write to \"%s\"", outputPath.Str());
			return false;
		}
		return true;
	}
}
