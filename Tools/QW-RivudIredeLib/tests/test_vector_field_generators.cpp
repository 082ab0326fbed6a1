// The vector-field generators: the field the base allocates (sizes counted
// in 64 bits), the generation road's order and failures, the constant kind,
// and their reflected defaults as a generator file loads them.
#include "generator_test_world.h"

#include "RivudIrede_AssetGeneratorVectorField_Constant.h"

using namespace QwBakerTest;

namespace
{
	// Records the road's calls; fails at the step asked, with or without an
	// error of its own.
	class CRecordingVectorFieldGenerator : public CAssetGeneratorVectorField
	{
	public:
		bool	BeginGeneration(CMessageStream &messages) override { return Step('B', messages); }
		bool	GenerateCells(CVectorField &field, CMessageStream &messages) override
		{
			// Only the address is kept, not a copy: it is compared with the returned field's data
			// while that field is still alive.
			m_Cells = field.m_Data != nullptr ? field.m_Data->DataAs<CFloat3>() : nullptr;
			return Step('G', messages);
		}
		bool	EndGeneration(CMessageStream &messages) override { return Step('E', messages); }

		// Shared by the three overrides. The letter is recorded before the failure is decided, so
		// a failing step still shows in m_Calls: failing at 'G' leaves "BG".
		bool	Step(char step, CMessageStream &messages)
		{
			m_Calls.push_back(step);
			if (step != m_FailAt)
				return true;
			if (m_OwnError)
				messages.Error("own error");
			return false;
		}

		std::string		m_Calls;
		// The letter of the step that fails; 0 matches no step, so the whole road succeeds.
		char			m_FailAt = 0;
		// Whether the failing step reports an error itself, or leaves the stream empty for
		// Generate to fill.
		bool			m_OwnError = false;
		const CFloat3	*m_Cells = nullptr;
	};

	class VectorFieldGeneration : public CGeneratorTest {};
}

TEST_F(VectorFieldGeneration, ConstantFillsEveryCellOfTheDefaultGrid)
{
	// The empty object body sets no property, so the values checked below are the reflected
	// defaults.
	CAssetGeneratorVectorField_Constant	*zero = LoadGenerator<CAssetGeneratorVectorField_Constant>("Fields/zero.qwvx", ObjectText("CAssetGeneratorVectorField_Constant", 1, ""));
	ASSERT_NE(zero, nullptr);
	CMessageStream		messages;
	const PVectorField	field = zero->Generate(messages);
	ASSERT_NE(field, nullptr);
	EXPECT_EQ(messages.Count(), 0u);
	EXPECT_EQ(field->m_Format, u32(CVectorField::DataType_Fp32));
	EXPECT_EQ(field->m_Dimensions, CUint4(32, 32, 32, 1));
	EXPECT_EQ(field->m_BoundsMin, CFloat4(-1.0f, -1.0f, -1.0f, 0.0f));
	EXPECT_EQ(field->m_BoundsMax, CFloat4(1.0f, 1.0f, 1.0f, 1.0f));
	EXPECT_EQ(field->m_CoordinateFrame, CCoordinateFrame::GlobalFrame());
	// 32768 cells of three 4-byte floats, 393216 bytes: the cells are packed, with no fourth
	// component.
	ASSERT_EQ(field->m_Data->DataSize(), 32u * 32 * 32 * 12);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(field->m_Data->Data()) % 64, 0u);
	const CFloat3	*cells = field->m_Data->DataAs<CFloat3>();
	for (u32 i = 0; i < 32 * 32 * 32; ++i)
		ASSERT_EQ(cells[i], CFloat3(0.0f)) << i;

	// Every property differs from its default here, so one that failed to load would show. The
	// frame count becomes the fourth dimension, and the bounds gain 0 and 1 as their fourth
	// components.
	CAssetGeneratorVectorField_Constant	*wind = LoadGenerator<CAssetGeneratorVectorField_Constant>("Fields/wind.qwvx",
		ObjectText("CAssetGeneratorVectorField_Constant", 1, "\tDimensions = uint3(3, 1, 2);\n\tFrameCount = 2;\n\tBoundsMin = float3(0, 1, 2);\n"
				   "\tBoundsMax = float3(4, 5, 6);\n\tVector = float3(1, -2, 0.5);\n"));
	ASSERT_NE(wind, nullptr);
	const PVectorField	animated = wind->Generate(messages);
	ASSERT_NE(animated, nullptr);
	EXPECT_EQ(animated->m_Dimensions, CUint4(3, 1, 2, 2));
	EXPECT_EQ(animated->m_BoundsMin, CFloat4(0.0f, 1.0f, 2.0f, 0.0f));
	EXPECT_EQ(animated->m_BoundsMax, CFloat4(4.0f, 5.0f, 6.0f, 1.0f));
	// 3 * 1 * 2 cells over 2 frames make 12 cells of 12 bytes, 144 in all; the constant fills both
	// frames.
	ASSERT_EQ(animated->m_Data->DataSize(), 12u * 12);
	for (u32 i = 0; i < 12; ++i)
		EXPECT_EQ(animated->m_Data->DataAs<CFloat3>()[i], CFloat3(1.0f, -2.0f, 0.5f)) << i;
}

TEST_F(VectorFieldGeneration, GridsWithoutCellsOrTooLargeAreRefused)
{
	// Two limits are met in turn. The grid check refuses empty grids, and names the maximum only
	// when the grid is too large. The byte check then counts frames: 512 * 512 * 512 * 12 is
	// 1610612736 bytes for one frame, and three give 4831838208, past the 4294967296 of 32 bits,
	// where the count would wrap to a plausible 536870912. Likewise 65537 * 65536 cells would wrap
	// to 65536.
	const struct SCase
	{
		CUint3		m_Dimensions;
		u32			m_Frames;
		const char	*m_Message;
	}	cases[] =
	{
		{ CUint3(1024, 1024, 1024), 1, "E:[VectorField] invalid grid size: 1024*1024*1024, maximum supported vector-field size is 512*512*512" },
		{ CUint3(32, 32, 32), 0, "E:[VectorField] invalid grid size: 32*32*32" },
		{ CUint3(0, 4, 4), 1, "E:[VectorField] invalid grid size: 0*4*4" },
		// Products that 32 bits would wrap to 0 cells, or to a small grid.
		{ CUint3(65536, 65536, 1), 1, "E:[VectorField] invalid grid size: 65536*65536*1, maximum supported vector-field size is 512*512*512" },
		{ CUint3(65537, 65536, 1), 1, "E:[VectorField] invalid grid size: 65537*65536*1, maximum supported vector-field size is 512*512*512" },
		// 769546·494770·48448661 is 2^64 + 4: even 64 bits wrap it to 4 cells.
		{ CUint3(769546, 494770, 48448661), 1, "E:[VectorField] invalid grid size: 769546*494770*48448661, maximum supported vector-field size is 512*512*512" },
		// Three frames of 512³: more floats than 4 GiB holds.
		{ CUint3(512, 512, 512), 3, "E:[VectorField] vector-field too large: 4831838208 bytes" },
		{ CUint3(1, 1, 1), 0x20000000, "E:[VectorField] vector-field too large: 6442450944 bytes" },
	};
	for (const SCase &c : cases)
	{
		// Built directly rather than loaded from a file, so the sizes reach Generate exactly as
		// set here.
		CAssetGeneratorVectorField_Constant	generator;
		generator.m_Dimensions = c.m_Dimensions;
		generator.m_FrameCount = c.m_Frames;
		CMessageStream	messages;
		EXPECT_EQ(generator.Generate(messages), nullptr) << c.m_Message;
		// The whole list is compared, so a refusal must give exactly one error, with the sizes
		// printed unwrapped.
		EXPECT_EQ(Messages(messages), std::vector<std::string>{ c.m_Message });
	}
}

TEST_F(VectorFieldGeneration, RoadRunsInOrderAndStopsAtTheFirstFailure)
{
	// The base class itself cannot generate.
	CAssetGeneratorVectorField	*plain = LoadGenerator<CAssetGeneratorVectorField>("Fields/plain.qwvx", ObjectText("CAssetGeneratorVectorField", 1, ""));
	ASSERT_NE(plain, nullptr);
	CMessageStream	plainMessages;
	EXPECT_EQ(plain->Generate(plainMessages), nullptr);
	// The base class fails without an error of its own, so the caller still gets the generic one.
	EXPECT_EQ(Messages(plainMessages), std::vector<std::string>{ "E:Failed generating texels" });

	// A step that fails silently gets the generic error; one that has reported its own gets
	// nothing added. No later step runs after a failure, so EndGeneration is not called when
	// GenerateCells fails.
	const struct SCase
	{
		char		m_FailAt;
		bool		m_OwnError;
		const char	*m_Calls;
		const char	*m_Message;
	}	cases[] =
	{
		{ 0, false, "BGE", nullptr },
		{ 'B', false, "B", "E:Failed generating texels" },
		{ 'G', true, "BG", "E:own error" },
		{ 'E', false, "BGE", "E:Failed generating texels" },
	};
	for (const SCase &c : cases)
	{
		CRecordingVectorFieldGenerator	generator;
		// A small valid grid, 24 cells per frame, gets past the size checks, so only the chosen
		// step can fail.
		generator.m_Dimensions = CUint3(2, 3, 4);
		generator.m_FailAt = c.m_FailAt;
		generator.m_OwnError = c.m_OwnError;
		CMessageStream		messages;
		const PVectorField	field = generator.Generate(messages);
		EXPECT_EQ(generator.m_Calls, c.m_Calls);
		// A field comes back exactly when no error is expected; even a failure in the last step,
		// after the cells were generated, returns null.
		EXPECT_EQ(field == nullptr, c.m_Message != nullptr) << c.m_Calls;
		EXPECT_EQ(Messages(messages), c.m_Message != nullptr ? std::vector<std::string>{ c.m_Message } : std::vector<std::string>{});
		if (field != nullptr)
		{
			// The cells the kind was handed are the field's.
			EXPECT_EQ(generator.m_Cells, field->m_Data->DataAs<CFloat3>());
		}
	}
}
