// CVectorField: a loaded vector-field grid, as the vector-field samplers and
// the compiler's range analysis of "samplerVectorField" calls read it.
//
// The grid is X·Y·Z·F vectors of three components (x fastest, frames
// outermost) in one of three storage formats; a component decodes to a float
// (Fp32 as is, Fp16 through the half-float rules, U8SN as (b - 128) / 127)
// and the vector a cell stands for is the decoded value times m_ValueScale.
// The data buffer keeps VectorFieldKernels::kVoxelTailBytes readable bytes
// after the last vector when it comes from the reader.
//
// The data, its format, dimensions and bounds, the value scale, the value
// range, the coordinate frame the data is expressed in, the axes of the frame
// the file was saved in, and four notification lists: before and after a
// reload replaced the data, before and after the grid was converted to a new
// global coordinate frame. Holders that keep derived state (the vector-field
// resource descriptor) listen to the two "after" lists.
//
// Coordinate frames: a field converts from the axes its data is actually in
// (the saved axes until a conversion, then the target frame's), never from
// the current definition of a user frame, and borrows no user frame to do
// so. Converting moves the cells as well as turning the vectors: the grid's
// axes are permuted and mirrored with the space they sample.
//
// Reading ".qwvf" files (_LoadVectorField): a 60-byte header (magic "QWVF",
// version 1, format, frame code, axis code, value scale, X, Y, Z, frames,
// lower and upper bounds with the time range in w), then the vectors. Every
// check reports through the caller's message stream; a false result leaves
// the field empty. Sizes are checked in 64 bits before anything is
// allocated: more than 2^27 cells, or 3·X·Y·Z·F reaching 2^32, is "too big";
// a byte size beyond what the stream still holds is a truncated file.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_mem.h"
#include "kr_callback_chain.h"
#include "kr_file.h"

#include "ge_coordinate_frame.h"

#include "mt_vector.h"

namespace Flarewisp { class CMessageStream; }

namespace Flarewisp
{
	class CVectorField : public CRefCountedObject
	{
	public:
		enum EDataType : u32
		{
			DataType_Fp32 = 0,
			DataType_Fp16 = 1,
			DataType_U8SN = 2,
		};

		static constexpr u32	kHeaderSize = 60;
		static constexpr u32	kMaxCells = 1u << 27;

		CVectorField() { Clear(); }
		~CVectorField() override = default;

		// No data, format Fp32, no value range, zero dimensions and bounds, value
		// scale 1.0, the current global frame and its axes. The lists stay.
		void	Clear();
		bool	Empty() const { return m_Data == nullptr; }

		// Exchanges the data and what describes it (format, frame and data axes,
		// value range, dimensions, bounds, value scale); the saved axes, the
		// reference count and the lists stay with their object.
		void	Swap(CVectorField &other);
		// Takes the same fields from other, sharing its data buffer.
		bool	CopyFrom(const CVectorField &other);
		// True when 60 header bytes could be read and the version byte is 1.
		static bool	ProbeHeader(CStreamReadOnly &stream);

		// The frame the data is in and the axes it was saved with (also the axes
		// the data is in until it is converted).
		void	SetSavedFrame(ECoordinateFrame frame, const SAxisSystem &axes);
		// Converts grid, bounds and value range to the target frame. False when
		// the temporary cell array cannot be allocated: nothing changes then.
		// Fires no list.
		bool	SetCoordinateFrame(ECoordinateFrame target);
		const SAxisSystem	&DataAxes() const { return m_DataAxes; }

		// Bytes per stored component of a format, 0 for an unknown one.
		static u32	ComponentSize(u32 format);
		// X·Y·Z·F, in 64 bits (file dimensions may overflow 32); all bits set when
		// even that overflows.
		u64			VectorCount() const;

		TRefPtr<CRefCountedMemoryBuffer>	m_Data;		// null: the field is empty
		u32			m_Format = DataType_Fp32;
		u8			m_HasValueRange = 0;				// m_ValueMin/m_ValueMax computed from the data
		CFloat3		m_ValueMin;
		CFloat3		m_ValueMax;
		CUint4		m_Dimensions;						// cells along x, y, z; frame count
		CFloat4		m_BoundsMin;						// lower corner; w: start of the frames' time range
		CFloat4		m_BoundsMax;						// upper corner; w: end of the time range
		float		m_ValueScale = 1.0f;				// applied to every decoded component
		ECoordinateFrame	m_CoordinateFrame = Right_Handed_Y_Up;	// the frame the data is expressed in
		SAxisSystem	m_FrameAxes;						// axes of the frame the file was saved in

		typedef TCallbackChain<CVectorField*>	CListenerChain;
		CListenerChain	m_OnReloading;
		CListenerChain	m_OnReloaded;
		CListenerChain	m_OnCoordinateFrameChanging;
		CListenerChain	m_OnCoordinateFrameChanged;

	private:
		SAxisSystem	m_DataAxes;							// the axes the data is in now
	};
	typedef TRefPtr<CVectorField>	PVectorField;

	namespace Helpers
	{
		// Computes the field's component-wise minimum and maximum over every
		// decoded vector (without m_ValueScale) and sets m_HasValueRange. A field
		// without data, with a zero dimension, an unknown format or a buffer too
		// small for its dimensions gets a zero range with the flag clear. NaN
		// components are skipped; a component with nothing but NaNs gets [0, 0].
		void	GetVector3MinMax(CVectorField &field);

		// Converts a grid in place between two axis systems: both bounds (x, y,
		// z; w stays) turned and re-ordered into min and max, the vectors by the
		// signed swizzle, the cells moved (mirrored along negated axes) and the
		// dimensions permuted. Without data or with a zero dimension only the
		// bounds and dimensions change. False, with an error naming the two
		// frames, when the temporary cell array cannot be allocated: then
		// nothing has changed. data holds 3·X·Y·Z·F components of the format.
		bool	TransposeGridFrame(const SAxisSystem &from, const SAxisSystem &to, u32 format, CUint4 &dimensions,
								   CFloat4 &boundsMin, CFloat4 &boundsMax, u8 *data, const char *fromName, const char *toName);

		// What the vector-field handler does for each cached field when the
		// global frame changed: the before-list (when it has entries), the
		// conversion to the current global frame (empty fields included), the
		// after-list (when it has entries).
		void	ConvertToGlobalFrame(CVectorField &field);
		// Converts a field that is not in the current global frame (its id or
		// its axes) to it, firing no list: what a field read before a frame
		// change needs once it is cached.
		void	FollowGlobalFrame(CVectorField &field);
	}

	// Reads a ".qwvf" stream into the field (cleared first); fullPath names the
	// file in messages. messages may be null.
	bool	_ReadVectorField(CStreamReadOnly &stream, const CString &fullPath, CVectorField &field, CMessageStream *messages);
	// Opens the pack path through the file system and reads it. False without
	// a message for an empty path or a file that cannot be opened.
	bool	_LoadVectorField(IFileSystem *fileSystem, const SFilePackPath &path, CVectorField &field, CMessageStream *messages);
}
