// The vector-field oven: FGA text fields and vector-field generators baked
// into the runtime's vector-field file ".qwvf" (read back by _ReadVectorField,
// ps_resource_vector_field.h), along the common road (RivudIrede_BakeRoad.h)
// with the kind "VectorField", without the global command-line replacement.
//
// Sources, per target:
//   - a path ending in ".qwvx" (any case): a generator file, loaded through
//     the cookery's object context; its first CAssetGeneratorVectorField (or
//     kind of it) generates the field (RivudIrede_AssetGeneratorVectorField.h),
//     already in the global frame. No generator object, a generation that
//     fails or a field that is not Fp32 fails the target (the context and
//     the generator say why);
//   - any other path must have the extension "fga" (any case): its text is
//     read by ReadFGA and taken to be in the configuration's
//     SourceAxisSystem (Auto: the global frame).
// The file is written in the global frame: an FGA field saved in another
// one is converted first. A target that fails leaves no output, an older
// one included.
//
// The configuration COvenBakeConfig_VectorField adds to the base fields:
//   VectorFormat      Fp32 0, Fp16 1 (default), U8SN 2;
//   SourceAxisSystem  Auto 6 (default), RHYUP 0, RHZUP 1, LHYUP 2, LHZUP 3;
//   ForceBorders      bool, default false: every edge cell of every frame
//                     takes BorderVector;
//   BorderVector      CFloat3, default (0, 0, 0).
//
// The ".qwvf" file, little-endian: "QWVF", version 1, data type, frame (the
// global frame, user frames written as 4), axis code (side + 6·up + 36·depth
// of the frame's axis ids), f32 scale, u32 X, Y, Z, F, the f32 minimum and
// maximum corners (x, y, z, w), then X·Y·Z·F cells of three components, x
// fastest. Components, with M the largest magnitude over the whole grid:
//   Fp32  the floats, scale 1;
//   Fp16  the half of c·32768/M, scale M/32768;
//   U8SN  the byte clamp(floor(c/M·127 + 128.5), 1, 255), scale M, so that
//         (b − 128)/127·M, the reader's decoding, gives the value back to
//         within half a step, and a decoded file encodes to the same bytes.
// With M = 0 the components are stored unscaled (halves 0, bytes 128) with
// scale 0.
//
// The FGA text: numbers in the kernel's float syntax, each after optional
// white space and followed at once by ',' (the file's last one may go
// without): X, Y, Z (integers, digits alone), the minimum and the maximum
// corner (x, y, z each), then three components per cell of frame 0 and,
// optionally, further whole frames. The values take no more memory than
// the text can hold (two characters a value at least), whatever the header
// claims; a file that stops inside frame 0 is truncated. The text is read
// in 1 MiB chunks: a number cut by a chunk's end is read again from its
// start. Errors:
//   "[VectorField] invalid header, vector-field dimensions should be integers, got %f for axis %d"
//   "[VectorField] truncated header (grid dimensions)"
//   "[VectorField] fruncated header (grid bounds)"
//   "[VectorField] invalid grid size: %d*%d*%d" (no cell), with
//     ", maximum supported vector-field size is %d*%d*%d" (above 512³)
//   "[VectorField] vector-field too large: %llu bytes" (floats beyond 4 GiB)
//   "[VectorField] truncated vector-field (expecting %d vectors, got %d vectors)" (frame 0)
//   "[VectorField] truncated animated vector-field (expecting at least %d vectors across %d frames, got %d vectors)"
//   "[VectorField] out of memory, trying to allocated %d bytes" (the chunk),
//   "... %llu bytes" (the values), "[VectorField] out of memory" (a frame)
//   "[VectorField] unspecified read error, possibly corrupt file" (anything
//     else: a malformed number, a missing comma, a failed seek).
// Sizes are counted in 64 bits: no grid wraps to a small, passing one.
#pragma once

#include "RivudIrede_BakeRoad.h"

#include "ps_resource_vector_field.h"

namespace Flarewisp
{
	class COvenBakeConfig_VectorField : public HBO::TBaseObjectConstructor<COvenBakeConfig_VectorField>, public COvenBakeConfig_Base
	{
		HBO_DECLARE_CLASS(COvenBakeConfig_VectorField);
	public:
		// SourceAxisSystem's value for "the global frame at bake time".
		static constexpr u32	kAutoFrame = 6;

		u32			m_VectorFormat = CVectorField::DataType_Fp16;
		u32			m_SourceAxisSystem = kAutoFrame;
		bool		m_ForceBorders = false;
		CFloat3		m_BorderVector = CFloat3(0.0f);
	};

	// What the writer is told of one target.
	struct SVFWriteSettings
	{
		u32					m_DataType = CVectorField::DataType_Fp16;	// its low byte counts
		ECoordinateFrame	m_TargetFrame = Right_Handed_Y_Up;
		bool				m_ForceBorders = false;
		CFloat3				m_BorderVector = CFloat3(0.0f);
	};

	// Float values as the reader gives them, 64-byte aligned.
	typedef TArray<float, TArrayStaticController<64>>	CVectorFieldValues;

	class COven_VectorField : public TBakeRoadOven<COvenBakeConfig_VectorField>
	{
	public:
		// Adds nothing: a generator's effect is not reported.
		bool	GetAssetDependencies(CBakeTargets, const CString &, const PBaseObjectFile &, TArray<CString> &, TMemoryView<const CStringView>) override { return true; }
		// wind.fga and wind.qwvx give wind.qwvf; a name without extension gets ".qwvf".
		CString	GetOutputPath(const CString &sourceFileName) override;

		// Reads an FGA text from the stream's start: values (X·Y·Z·F·3 floats),
		// dimensions (X, Y, Z, F), corners (w 0 and 1). False with an error in
		// the messages; the outputs are then unspecified.
		static bool	ReadFGA(const PFileStream &stream, CVectorFieldValues &outValues, CUint4 &outDimensions,
							CFloat4 &outMin, CFloat4 &outMax, CMessageStream &messages);
		static bool	ReadFGA(CStreamReadOnly &stream, CVectorFieldValues &outValues, CUint4 &outDimensions,
							CFloat4 &outMin, CFloat4 &outMax, CMessageStream &messages);

		// The production step of one target alone (virtual source path,
		// physical output path); false with its messages, the output then deleted.
		bool	ProduceVectorField(const CString &sourcePath, const CString &outputPath, const COvenBakeConfig_VectorField &config, CMessageStream &messages);

	protected:
		SRoad	_Road() const override;
		bool	_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages) override;
	};

	// Writes a ".qwvf" file at the physical output path through the cookery's
	// file system: the values (3 floats per cell, as many as the dimensions
	// say) converted in place from the source frame to the settings' target
	// frame, their borders forced and scaled in place as the settings say,
	// then encoded. The dimensions and corners are the caller's, before the
	// conversion. False with an error naming the source or the output:
	//   "[VectorField] couldn't write vector-field file \"%s\": out of memory, trying to allocated %d bytes"
	//   "[VectorField] couldn't write vector-field file \"%s\": %u values do not fill a %u*%u*%u*%u grid"
	//   "[VectorField] couldn't write vector-field file \"%s\": unknown data type %d"
	//   "[VectorField] vector-field too large: %llu bytes"
	//   "[VectorField] couldn't open qwvf vector-field file for writing: \"%s\""
	//   "[VectorField] couldn't write to \"%s\""
	// A file it writes always loads: at most 512³ cells per frame and 4 GiB
	// of cell bytes.
	bool	_WriteVectorFieldF32(CCookery &cookery, TMemoryView<float> values, const CUint4 &dimensions, const CFloat4 &boundsMin,
								 const CFloat4 &boundsMax, const CString &sourcePath, const CString &outputPath, CMessageStream &messages,
								 ECoordinateFrame sourceFrame, const SVFWriteSettings &settings);

	namespace VectorFieldFile
	{
		static constexpr u32	kHeaderSize = 60;
		static constexpr u32	kMaxCellsPerFrame = 512u * 512u * 512u;

		// The frame byte and the axis code of a frame.
		u8		FrameCode(ECoordinateFrame frame);
		u8		AxisCode(ECoordinateFrame frame);

		// Encodes 3·count floats in place-scaled form into `out` (4, 2 or 1 bytes
		// each, the data type's), scaling `values` in place; the file's scale.
		float	Encode(u32 dataType, TMemoryView<float> values, void *out);
		// Sets every edge cell of every frame of the grid to the vector.
		void	ForceBorders(float *values, const CUint4 &dimensions, const CFloat3 &vector);
	}
}
