#pragma once
// The rows the upgrade seeds a new catalogue with. Captions are looked up in the language active when
// the step runs, bound as parameters and cut to their column.
#include "catalogue/UUpdate.h"

namespace qzl::catalogue {

void seedDefaultPageTemplate(TFUpdate &u);           // step 50
std::vector<UpdateStep> seedMaskSteps();             // steps 66-75
std::vector<UpdateStep> seedSpecSteps();             // steps 76-91
std::vector<UpdateStep> seedCalibrationStepsS2S3();  // steps 90-113
std::vector<UpdateStep> seedCalibrationStepsS5();    // steps 142-153
void seedPageSettings(TFUpdate &u);                  // step 137
void seedPageSettingsFieldList(TFUpdate &u);         // step 138
void setPageSettingsGenerator(TFUpdate &u);          // step 139
void setPageSettingsFieldListGenerator(TFUpdate &u); // step 140
void seedCalibrationG7(TFUpdate &u);                 // step 141
void seedProfileDefault(TFUpdate &u);                // step 158
std::vector<UpdateStep> seedProfileSteps();          // steps 159-162
void seedCalibrationEos400D(TFUpdate &u);            // step 165

// The page-setting report of template n (1-11) as stored: captions in the active language.
QString preparedReportTemplate(int n);

}  // namespace qzl::catalogue
