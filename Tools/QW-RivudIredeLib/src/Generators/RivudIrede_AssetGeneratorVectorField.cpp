// The vector-field generator base: its fields, the field it fills and the
// generation road.
#include "RivudIrede_AssetGeneratorVectorField.h"

#include "hbo_class_definition.h"
#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	CAssetGeneratorVectorField::CAssetGeneratorVectorField() {}
	CAssetGeneratorVectorField::~CAssetGeneratorVectorField() {}

	HBO::CClassDefinition	*CAssetGeneratorVectorField::BuildClassDefinition(CAssetGeneratorVectorField *p)
	{
		typedef CAssetGeneratorVectorField	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CAssetGeneratorVectorField");
		if (def == nullptr)
			return nullptr;
		def->AddField("Description", p->m_Description, HBO::FieldProp_Semantic(HBO::kSemantic_Description) |
					  HBO::FieldProp_Description("Description of the vector-field. If set, overrides the description in the bake config file (.qwcf file)"))
			.AddField("Dimensions", p->m_Dimensions, HBO::FieldProp_Default<CUint3>(CUint3(32, 32, 32)) | HBO::FieldProp_Min<CUint3>(CUint3(1, 1, 1)) |
					  HBO::FieldProp_Description("Dimension of the vector-field"))
			.AddField("FrameCount", p->m_FrameCount, HBO::FieldProp_Default<u32>(1) | HBO::FieldProp_Min<u32>(1) |
					  HBO::FieldProp_Description("Number of frames in the vector-field. Values > 1 will make an animated vector-field."))
			.AddField("BoundsMin", p->m_BoundsMin, HBO::FieldProp_Default<CFloat3>(CFloat3(-1.0f)) |
					  HBO::FieldProp_Description("Min corner of the vector-field bounding-box, in world units"))
			.AddField("BoundsMax", p->m_BoundsMax, HBO::FieldProp_Default<CFloat3>(CFloat3(1.0f)) |
					  HBO::FieldProp_Description("Max corner of the vector-field bounding-box, in world units"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAssetGeneratorVectorField)

	bool	CAssetGeneratorVectorField::BeginGeneration(CMessageStream &)
	{
		return true;
	}

	// The base has no cells of its own to compute. Generate takes false as failure, so a concrete
	// kind has to supply this step.
	bool	CAssetGeneratorVectorField::GenerateCells(CVectorField &, CMessageStream &)
	{
		return false;
	}

	bool	CAssetGeneratorVectorField::EndGeneration(CMessageStream &)
	{
		return true;
	}

	// Accepts a buffer larger than needed but not a smaller one, and only three packed floats per
	// cell. A caller that writes cells should test this before touching the data.
	bool	VectorFieldGenerators::HasWritableCells(const CVectorField &field)
	{
		return field.m_Data != nullptr && field.m_Format == CVectorField::DataType_Fp32 &&
			   u64(field.m_Data->DataSize()) >= CellCount(field.m_Dimensions) * sizeof(CFloat3);
	}

	// Builds an empty field from the generator's settings. Each failure reports an error and
	// returns null, and the reference held by the local pointer is dropped on return.
	PVectorField	CAssetGeneratorVectorField::AllocateVectorField(CMessageStream &messages) const
	{
		PVectorField	field = Mem::New<CVectorField>();
		if (field == nullptr)
		{
			messages.Error("Out of memory");
			return nullptr;
		}
		const u32	x = m_Dimensions.x(), y = m_Dimensions.y(), z = m_Dimensions.z();
		// Saturated: a grid too large never wraps to a small, passing one.
		const u64	cellsPerFrame = VectorFieldGenerators::CellsPerFrame(x, y, z);
		// Zero sizes are refused before the buffer is sized, as they would lead to an allocation
		// of 0 bytes.
		if (x == 0 || y == 0 || z == 0 || m_FrameCount == 0)
		{
			messages.Error("[VectorField] invalid grid size: %d*%d*%d", s32(x), s32(y), s32(z));
			return nullptr;
		}
		// Limits the product of the sides, not each side, so one side may be longer than the sides
		// named in the message if the others are shorter.
		if (cellsPerFrame > kMaxCellsPerFrame)
		{
			messages.Error("[VectorField] invalid grid size: %d*%d*%d, maximum supported vector-field size is %d*%d*%d",
						   s32(x), s32(y), s32(z), 512, 512, 512);
			return nullptr;
		}
		// The default 32 x 32 x 32 grid with one frame takes 32768 * 12 = 393216 bytes. The buffer
		// size is passed as a u32, hence the next test: at 512 x 512 x 512, two frames fit in that
		// range and three do not.
		const u64	byteSize = cellsPerFrame * m_FrameCount * sizeof(CFloat3);
		if (byteSize > 0xFFFFFFFFull)
		{
			messages.Error("[VectorField] vector-field too large: %llu bytes", static_cast<unsigned long long>(byteSize));
			return nullptr;
		}
		field->m_Data = CRefCountedMemoryBuffer::Alloc(u32(byteSize), 64);
		if (field->m_Data == nullptr)
		{
			messages.Error("Out of memory");
			return nullptr;
		}
		// Cells that GenerateCells leaves alone are then zero vectors instead of leftover memory.
		memset(field->m_Data->Data(), 0, size_t(byteSize));
		const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
		field->m_Format = CVectorField::DataType_Fp32;
		// Records the global frame in force at this moment along with its axes, so the stored
		// vectors can be interpreted if the global frame changes later.
		field->SetSavedFrame(frame, CCoordinateFrame::AxisSystemOf(frame));
		field->m_Dimensions = CUint4(x, y, z, m_FrameCount);
		field->m_BoundsMin = CFloat4(m_BoundsMin.x(), m_BoundsMin.y(), m_BoundsMin.z(), 0.0f);
		field->m_BoundsMax = CFloat4(m_BoundsMax.x(), m_BoundsMax.y(), m_BoundsMax.z(), 1.0f);
		return field;
	}

	// Allocates first, so that no generation step runs for settings that are refused, then calls
	// begin, cells and end in that order. The field is returned only if all three succeed.
	PVectorField	CAssetGeneratorVectorField::Generate(CMessageStream &messages)
	{
		PVectorField	field = AllocateVectorField(messages);
		if (field == nullptr)
			return nullptr;
		// The chain stops at the first false, so EndGeneration does not run after a failed begin
		// or failed cells. State kept between the steps must allow for that.
		if (!BeginGeneration(messages) || !GenerateCells(*field, messages) || !EndGeneration(messages))
		{
			// A kind that said why it failed keeps the stream to its own error.
			if (!messages.HasErrors())
				messages.Error("Failed generating texels");
			return nullptr;
		}
		return field;
	}
}
