// CVectorField: a loaded vector-field grid, as the vector-field samplers and
// the compiler's range analysis of "samplerVectorField" calls read it.
//
// The grid is X·Y·Z·F vectors of three components (x fastest, frames
// outermost) in one of three storage formats; a component decodes to a float
// (Fp32 as is, Fp16 through the half-float rules, U8SN as (b - 128) / 127)
// and the vector a cell stands for is the decoded value times m_ValueScale.
//
// The data, its format, dimensions and bounds, the value scale, the value
// range and four notification lists: before and after a reload replaced the
// data, before and after the grid was converted to a new global coordinate
// frame. Holders that keep derived state (the vector-field resource
// descriptor) listen to the two "after" lists. Loading from ".qwvf" files and
// frame conversion come with the resource handler, which broadcasts them.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_mem.h"
#include "kr_callback_chain.h"

#include "mt_vector.h"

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

		CVectorField() { Clear(); }
		~CVectorField() override = default;

		// No data, format Fp32, no value range, zero dimensions and bounds, value
		// scale 1.0.
		void	Clear();
		bool	Empty() const { return m_Data == nullptr; }

		// Bytes per stored component of a format, 0 for an unknown one.
		static u32	ComponentSize(u32 format);
		// X·Y·Z·F, in 64 bits (file dimensions may overflow 32).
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

		typedef TCallbackChain<CVectorField*>	CListenerChain;
		CListenerChain	m_OnReloading;
		CListenerChain	m_OnReloaded;
		CListenerChain	m_OnFrameChanging;
		CListenerChain	m_OnFrameChanged;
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
	}
}
